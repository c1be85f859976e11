/*
 * Works out whether a refresh is due from the time and the call's lines, changing nothing in doing
 * so. `decide` tries the reasons in order, with `lastThemRun` finding the other side's last block.
 * `started` records what the next `decide` compares with.
 */
#include "AI/FollowThrough/QuestionRefreshRule.h"

#include <algorithm>

qsizetype QuestionRefreshRule::wordCount(const QString &text)
{
    qsizetype count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++count;
        inWord = !space;
    }
    return count;
}

std::optional<QuestionRefreshRule::Run> QuestionRefreshRule::lastThemRun(const QVector<SpokenLine> &lines, double now)
{
    qsizetype last = lines.size() - 1;
    while (last >= 0 && lines[last].speaker != SpokenLine::Speaker::them)
        --last;
    if (last < 0)
        return std::nullopt;
    qsizetype first = last;
    while (first > 0 && lines[first - 1].speaker == SpokenLine::Speaker::them)
        --first;
    Run run;
    run.start = lines[first].at;
    run.end = lines[first].end.value_or(lines[first].at);
    // A line may end later than the ones that follow it, so the latest end counts. A line without
    // an end counts by its start.
    for (qsizetype i = first + 1; i <= last; ++i)
        run.end = std::max(run.end, lines[i].end.value_or(lines[i].at));
    run.finished = now - run.end >= quietAfterRun || last < lines.size() - 1;
    return run;
}

std::optional<QuestionRefreshRule::Reason> QuestionRefreshRule::decide(double now, const QVector<SpokenLine> &lines) const
{
    if (lines.size() <= linesAtLastRefresh)
        return std::nullopt;
    if (!lastRefresh
        && std::any_of(lines.cbegin(), lines.cend(), [](const SpokenLine &line) { return wordCount(line.text) > 4; }))
        return Reason::firstWords;
    if (lastRefresh && now - *lastRefresh < leastSpacing)
        return std::nullopt;
    if (const std::optional<Run> run = lastThemRun(lines, now);
        run && run->finished && run->end - run->start >= longRun && themRunHandled != run->start
        && (!lastRefresh || *lastRefresh < run->end))
        return Reason::themRunEnded;
    // Before the first refresh the pace counts from the recording's start, so short lines alone
    // still bring one from 25 s on.
    if (now - lastRefresh.value_or(0) >= steadyPace)
        return Reason::interval;
    return std::nullopt;
}

void QuestionRefreshRule::started(double now, const QVector<SpokenLine> &lines)
{
    lastRefresh = now;
    linesAtLastRefresh = lines.size();
    // An unfinished run is not marked, so it can still give themRunEnded if it ends after this
    // refresh.
    if (const std::optional<Run> run = lastThemRun(lines, now); run && run->finished)
        themRunHandled = run->start;
}
