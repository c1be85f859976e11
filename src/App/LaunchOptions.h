#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of this launch.
struct LaunchOptions {
    std::optional<QString> library; // "--library DIR", "~" expanded
    bool sample = false;            // "--sample": sample notebook in an empty library
    bool skipTour = false;          // "--skip-tour"
    QStringList unknown;            // arguments nobody understood, reported once at start

    static LaunchOptions parse(const QStringList &arguments, const QString &home);
};
