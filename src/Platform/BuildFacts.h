#pragma once

#include <QString>

#include <optional>

// What a build knows about itself: each fact is absent when the build was not given it.
// Thread: a value; any. Failure: none; a missing fact has its stand-in word.
struct BuildFacts {
    std::optional<QString> version;
    std::optional<QString> build;
    std::optional<QString> commit;

    // This build's own facts, fixed when it was compiled.
    static BuildFacts compiled();
    // "1.4 (212)" or "1.4 (212, abc123)"; "dev" and "-" stand in for a missing version and build.
    QString text() const;
};
