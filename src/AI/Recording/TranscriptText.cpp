#include "AI/Recording/RecordingController.h"

#include "Markdown/MarkdownWriter.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString emptyForm = QStringLiteral("*No speech was transcribed.");

// What a transcriber heard, as one paragraph that shows as typed: line breaks and runs of blanks become one
// space, so it can neither start a heading nor end the section, and what Markdown would read as markup
// (emphasis, links, HTML) is escaped.
QString asText(const QString &said)
{
    return MD::escapeInline(said.simplified(), false);
}

QString boldLine(const SpokenLine &line)
{
    return QStringLiteral("**") + RecordingController::clock(line.at) + u' ' +
           RecordingController::label(line.speaker) + QStringLiteral(":** ") + asText(line.text);
}

QString plainLine(const SpokenLine &line)
{
    return u'[' + RecordingController::clock(line.at) + QStringLiteral("] ") + RecordingController::label(line.speaker) +
           QStringLiteral(": ") + line.text;
}

} // namespace

QString RecordingController::clock(double seconds)
{
    // Not-a-number and negative times both count as the start.
    const qint64 s = seconds > 0 ? qint64(std::min(std::trunc(seconds), 9.0e15)) : 0;
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

double RecordingController::recordedLength(const RecordingManifest &manifest)
{
    return manifest.chunks.isEmpty() ? 0 : manifest.chunks.last().offset + manifest.chunks.last().duration;
}

double RecordingController::recoveredLength(const RecordingManifest &manifest)
{
    double length = recordedLength(manifest);
    if (manifest.live)
        for (const SpokenLine &line : *manifest.live)
            length = std::max(length, line.end.value_or(line.at));
    return length;
}

QString RecordingController::dateAndTime(const QDateTime &started, const QLocale &locale, const QTimeZone &zone)
{
    // Under LANG=C ICU would read "C" as POSIX English; Qt already takes the C locale for plain English.
    const icu::Locale icuLocale = locale.language() == QLocale::C ? icu::Locale("en", "US")
                                                                  : icu::Locale(locale.name().toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString("yMMMdjmm"), icuLocale, status));
    if (U_FAILURE(status) || !format)
        return started.toTimeZone(zone).toString(Qt::ISODate);
    const QByteArray zoneID = zone.id();
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneID.constData())));
    icu::UnicodeString text;
    format->format(UDate(started.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

QVector<SpokenLine> RecordingController::inOrder(QVector<SpokenLine> lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const SpokenLine &a, const SpokenLine &b) { return a.at < b.at; });
    return lines;
}

QString RecordingController::label(SpokenLine::Speaker speaker)
{
    return speaker == SpokenLine::Speaker::you ? QStringLiteral("You") : QStringLiteral("Them");
}

QString RecordingController::lines(const QVector<SpokenLine> &lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const SpokenLine &line : lines)
        out.append(plainLine(line));
    return out.join(u'\n');
}

QString RecordingController::transcript(const QVector<RecordedChunk> &chunks)
{
    QStringList out;
    for (const RecordedChunk &chunk : chunks) {
        if (chunk.lines) {
            for (const SpokenLine &line : *chunk.lines)
                out.append(plainLine(line));
        } else if (chunk.text && !chunk.text->isEmpty()) {
            out.append(u'[' + clock(chunk.offset) + QStringLiteral("] ") + *chunk.text);
        }
    }
    return out.join(u'\n');
}

QString RecordingController::lateText(const QVector<SpokenLine> &lines)
{
    QStringList paragraphs;
    for (const SpokenLine &line : lines)
        paragraphs.append(boldLine(line));
    return paragraphs.join(QStringLiteral("\n\n")) + u'\n';
}

bool RecordingController::hasWords(const QString &text)
{
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) { return QChar::isLetterOrNumber(char32_t(c)); });
}

RecordingController::TranscriptSection RecordingController::transcriptSection(const RecordingManifest &manifest,
                                                                              const QString &problem,
                                                                              const QLocale &locale,
                                                                              const QTimeZone &zone)
{
    TranscriptSection section;
    section.header = QStringLiteral("*Recorded ") + dateAndTime(manifest.started, locale, zone) + QStringLiteral(" · ") +
                     clock(recordedLength(manifest)) + u'*';

    if (manifest.live) {
        for (const SpokenLine &line : spokenLines(manifest))
            section.lines.append(boldLine(line));
    } else {
        for (const RecordedChunk &chunk : manifest.chunks) {
            if (chunk.lines) {
                for (const SpokenLine &line : *chunk.lines)
                    section.lines.append(boldLine(line));
            } else if (chunk.text && !chunk.text->isEmpty()) {
                section.lines.append(QStringLiteral("**") + clock(chunk.offset) + QStringLiteral("** ") + asText(*chunk.text));
            }
        }
    }

    QString body;
    if (!section.lines.isEmpty()) {
        body = section.lines.join(QStringLiteral("\n\n")) + u'\n';
        section.mark = section.header + QStringLiteral("\n\n") + section.lines.first();
    } else {
        body = emptyForm + (problem.isEmpty() ? QString() : u' ' + asText(problem)) + QStringLiteral("*\n");
        // The problem may differ on a second try (a model installed meanwhile), so the guard looks only for
        // what every empty form shares.
        section.mark = section.header + QStringLiteral("\n\n") + emptyForm;
    }
    section.text = QStringLiteral("## Transcript\n\n") + section.header + QStringLiteral("\n\n") + body;
    return section;
}

bool RecordingController::holdsUnconfirmedSection(const RecordingManifest &manifest, const TranscriptSection &section,
                                                  const QString &pageBody)
{
    // A silent recording finished again after a crash must find its empty form as well as a spoken one finds its
    // first line, or the page gets "No speech was transcribed" twice.
    return manifest.written == false && pageBody.contains(section.mark);
}
