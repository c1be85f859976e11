#pragma once

#include <QString>

#include <optional>

// One finished answer of any back end.
struct ClaudeTurn {
    QString text;
    // The back end's own conversation id, cost and time, when it reports them.
    std::optional<QString> sessionID;
    std::optional<double> costUSD;
    std::optional<qint64> durationMS;
    // The reply stopped at a length limit (or its input was shortened), so its end may be missing.
    bool cutOff = false;
    bool operator==(const ClaudeTurn &) const = default;
};
