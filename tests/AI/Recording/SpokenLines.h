/*
 * Builds transcript lines, recorded chunks and manifests from short argument lists, so that a test
 * table can spell out a recording in one expression, and declares those types to Qt's meta-type
 * system so that they can be columns of such a table.
 */
#pragma once

// Short spellings of transcript lines and manifests for the recording's tests.
#include "AI/Recording/RecordingController.h"

#include <QMetaType>

Q_DECLARE_METATYPE(SpokenLine)
Q_DECLARE_METATYPE(RecordedChunk)
Q_DECLARE_METATYPE(RecordingManifest)
Q_DECLARE_METATYPE(RecordingController::WindowLine)
Q_DECLARE_METATYPE(RecordingController::Partials)

inline SpokenLine you(double at, const QString &text, std::optional<double> end = std::nullopt)
{
    // Times are in seconds; an end left out stays without a value instead of being set to the
    // start.
    return SpokenLine{at, end, SpokenLine::Speaker::you, text};
}

inline SpokenLine them(double at, const QString &text, std::optional<double> end = std::nullopt)
{
    return SpokenLine{at, end, SpokenLine::Speaker::them, text};
}

// Lines left out stay nullopt, which is not the same as an empty list: the tests pass an empty
// list for a chunk whose files gave no words.
inline RecordedChunk chunk(qint64 index, double offset, double duration,
                           std::optional<QVector<SpokenLine>> lines = std::nullopt,
                           std::optional<QString> text = std::nullopt)
{
    RecordedChunk c;
    c.index = index;
    c.offset = offset;
    c.duration = duration;
    c.lines = std::move(lines);
    c.text = std::move(text);
    return c;
}

inline RecordingManifest manifestOf(QVector<RecordedChunk> chunks)
{
    RecordingManifest m;
    // The id is the same for every manifest built here, so a test that needs two different
    // recordings must set another id itself.
    m.id = QStringLiteral("4E0C6B5A-3C1D-4B7E-9F2A-1D2C3B4A5F60");
    m.pageID = QStringLiteral("page-1");
    m.started = QDateTime(QDate(2025, 3, 4), QTime(9, 15), Qt::UTC);
    m.chunks = std::move(chunks);
    return m;
}

// The texts of `lines`, in their order.
inline QStringList textsOf(const QVector<SpokenLine> &lines)
{
    QStringList out;
    for (const SpokenLine &line : lines)
        out.append(line.text);
    return out;
}
