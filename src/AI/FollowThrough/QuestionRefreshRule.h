#pragma once

#include "Media/RecordingManifest.h"

#include <QVector>

#include <optional>

// When a recorded call's questions are worth asking for again: as soon as someone said something substantial,
// once the other side finished a long stretch of speech, and otherwise at a steady pace; never twice within
// 22 s and never while nothing new was said. Times are seconds since the recording started, as the lines have
// them. Its owner writes the three fields itself: reset at a recording's start, set when it starts a refresh.
// Thread: any (a value). Failure: none.
struct QuestionRefreshRule {
    enum class Reason { firstWords, interval, themRunEnded };

    // The other side's last block of consecutive lines.
    struct Run {
        double start = 0;
        double end = 0;
        // Quiet for 2 s since, or the user spoke after it.
        bool finished = false;
        bool operator==(const Run &) const = default;
    };

    static constexpr double leastSpacing = 22;
    static constexpr double steadyPace = 25;
    static constexpr double longRun = 10;
    static constexpr double quietAfterRun = 2;

    std::optional<double> lastRefresh;
    qsizetype linesAtLastRefresh = 0;
    std::optional<double> themRunHandled;

    std::optional<Reason> decide(double now, const QVector<SpokenLine> &lines) const;
    // What a refresh started now on these lines records: the time, the count and the run it covers.
    void started(double now, const QVector<SpokenLine> &lines);
    static std::optional<Run> lastThemRun(const QVector<SpokenLine> &lines, double now);
    // Words between white space; more than four make a line substantial.
    static qsizetype wordCount(const QString &text);

    bool operator==(const QuestionRefreshRule &) const = default;
};
