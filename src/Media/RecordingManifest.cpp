/*
 * Turns a recording's manifest into compact JSON and reads it back, strictly. `toJson` builds the
 * object from chunks and lines and leaves out what is absent; `fromJson` goes the same way in
 * reverse, through helpers that carry the place of each value so that an error can name it.
 * Reading throws at the first bad value, with one exception: an unexpected chunk file name is
 * logged and dropped. A key added to one direction must be added to the other, or it is lost on
 * the next save.
 */
#include "Media/RecordingManifest.h"

#include "Media/MediaLog.h"
#include "Platform/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

QString SpokenLine::speakerWord(Speaker speaker)
{
    return speaker == Speaker::you ? QStringLiteral("you") : QStringLiteral("them");
}

// The match is exact, so "You" is no speaker; `lineFrom` turns that into an error.
std::optional<SpokenLine::Speaker> SpokenLine::speakerFromWord(const QString &word)
{
    if (word == u"you")
        return Speaker::you;
    if (word == u"them")
        return Speaker::them;
    return std::nullopt;
}

namespace {

using Error = JsonFields::Error;

// The quoted Z is a plain letter, not a conversion: it is true only because `dateText` changes the
// date to UTC first.
const QLatin1StringView kDateFormat("yyyy-MM-dd'T'HH:mm:ss'Z'");

// "at" within "live[3]" becomes "live[3].at"; a key at the top level stands alone.
QString placeOf(const QString &where, QLatin1StringView key)
{
    return where.isEmpty() ? QString(key) : where + u'.' + key;
}

QJsonValue requiredValue(const QJsonObject &object, const QString &where, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    // Null counts as missing, so a required key can't be met by writing null.
    if (value.isUndefined() || value.isNull())
        throw Error(QStringLiteral("“%1” is missing").arg(placeOf(where, key)));
    return value;
}

// Absent and null alike are none.
std::optional<QJsonValue> optionalValue(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

double number(const QJsonValue &value, const QString &where, QLatin1StringView key)
{
    // Nothing is converted: the string "12" is an error, not twelve.
    if (!value.isDouble())
        throw Error(QStringLiteral("“%1” isn't a number").arg(placeOf(where, key)));
    return value.toDouble();
}

double requiredNumber(const QJsonObject &object, const QString &where, QLatin1StringView key)
{
    return number(requiredValue(object, where, key), where, key);
}

std::optional<double> optionalNumber(const QJsonObject &object, const QString &where, QLatin1StringView key)
{
    const auto value = optionalValue(object, key);
    return value ? std::optional(number(*value, where, key)) : std::nullopt;
}

// An absent list and an empty one both return an empty array, so `present` is what tells them
// apart.
QJsonArray optionalArray(const QJsonObject &object, const QString &where, QLatin1StringView key, bool &present)
{
    const auto value = optionalValue(object, key);
    present = bool(value);
    if (!value)
        return {};
    if (!value->isArray())
        throw Error(QStringLiteral("“%1” isn't a list").arg(placeOf(where, key)));
    return value->toArray();
}

QString dateText(const QDateTime &date) { return date.toUTC().toString(kDateFormat); }

// Strictly "yyyy-MM-ddTHH:mm:ssZ": Qt's own ISO reading also takes fractions, offsets and missing seconds.
QDateTime dateFrom(const QJsonValue &value, const QString &place)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})Z$"));
    const QRegularExpressionMatch match = form.match(value.toString());
    // A value that isn't a string reads as empty text, which fails the pattern, so it ends in the
    // same error as a badly formed date.
    if (value.isString() && match.hasMatch()) {
        const auto part = [&](int i) { return match.capturedView(i).toInt(); };
        const QDate day(part(1), part(2), part(3));
        const QTime time(part(4), part(5), part(6));
        // The pattern checks only digits and separators. 2025-02-30 or an hour of 24 passes it and
        // is refused here.
        if (day.isValid() && time.isValid())
            return QDateTime(day, time, Qt::UTC);
    }
    throw Error(QStringLiteral("“%1” isn't a date such as 2025-03-04T09:15:00Z").arg(place));
}

QJsonObject lineObject(const SpokenLine &line)
{
    QJsonObject object{{QLatin1String("at"), line.at},
                       {QLatin1String("speaker"), SpokenLine::speakerWord(line.speaker)},
                       {QLatin1String("text"), line.text}};
    // An open end is left out rather than written as null or zero, so it reads back as absent.
    if (line.end)
        object.insert(QLatin1String("end"), *line.end);
    return object;
}

QJsonArray linesArray(const QVector<SpokenLine> &lines)
{
    QJsonArray array;
    for (const SpokenLine &line : lines)
        array.append(lineObject(line));
    return array;
}

// `at`, `speaker` and `text` are required and `end` may be absent. Times are taken as they stand:
// an `end` before `at` isn't refused.
SpokenLine lineFrom(const QJsonValue &value, const QString &where)
{
    const JsonFields fields(value, where);
    const QJsonObject object = value.toObject();
    SpokenLine line;
    line.at = requiredNumber(object, where, QLatin1StringView("at"));
    line.end = optionalNumber(object, where, QLatin1StringView("end"));
    const QString word = fields.string(QLatin1StringView("speaker"));
    const auto speaker = SpokenLine::speakerFromWord(word);
    if (!speaker)
        throw Error(QStringLiteral("“%1” names no speaker: %2").arg(placeOf(where, QLatin1StringView("speaker")), word));
    line.speaker = *speaker;
    line.text = fields.string(QLatin1StringView("text"));
    return line;
}

// No list and an empty list stay different through a save and a load, since only the absent one
// gives nothing.
std::optional<QVector<SpokenLine>> optionalLines(const QJsonObject &object, const QString &where, QLatin1StringView key)
{
    bool present = false;
    const QJsonArray array = optionalArray(object, where, key, present);
    if (!present)
        return std::nullopt;
    QVector<SpokenLine> lines;
    lines.reserve(array.size());
    // The index goes into the place, so a bad third line of the live transcript is reported under
    // "live[2]".
    for (qsizetype i = 0; i < array.size(); ++i)
        lines.append(lineFrom(array.at(i), placeOf(where, key) + QStringLiteral("[%1]").arg(i)));
    return lines;
}

// A side's file name is kept only in the one form the recorder writes; anything else (a path, another
// chunk's file) is as if the side had no file.
std::optional<QString> chunkFile(const JsonFields &fields, QLatin1StringView key, RecordedChunk::Side side,
                                 qint64 index)
{
    const std::optional<QString> name = fields.optionalString(key);
    // For chunk 10 only "mic-10.m4a" passes as the mic file; "mic-010.m4a", "mic-11.m4a" and
    // "../mic-10.m4a" are dropped. The rest of the chunk is still read, so one odd name doesn't
    // cost the whole recording.
    if (!name || *name == RecordedChunk::fileName(side, index))
        return name;
    qCWarning(lcMedia).noquote() << "recording.json: chunk" << index << "names its" << key << "file" << *name
                                 << "- read as no file";
    return std::nullopt;
}

RecordedChunk chunkFrom(const QJsonValue &value, const QString &where)
{
    const JsonFields fields(value, where);
    const QJsonObject object = value.toObject();
    RecordedChunk chunk;
    // Read first because the three file names below are checked against it.
    chunk.index = fields.integer(QLatin1StringView("index"));
    chunk.offset = requiredNumber(object, where, QLatin1StringView("offset"));
    chunk.duration = requiredNumber(object, where, QLatin1StringView("duration"));
    chunk.mic = chunkFile(fields, QLatin1StringView("mic"), RecordedChunk::Side::mic, chunk.index);
    chunk.call = chunkFile(fields, QLatin1StringView("call"), RecordedChunk::Side::call, chunk.index);
    chunk.mixed = chunkFile(fields, QLatin1StringView("mixed"), RecordedChunk::Side::mixed, chunk.index);
    chunk.text = fields.optionalString(QLatin1StringView("text"));
    chunk.lines = optionalLines(object, where, QLatin1StringView("lines"));
    return chunk;
}

QJsonObject chunkObject(const RecordedChunk &chunk)
{
    QJsonObject object{{QLatin1String("index"), chunk.index},
                       {QLatin1String("offset"), chunk.offset},
                       {QLatin1String("duration"), chunk.duration}};
    // Skips absent values. An empty text is present and is written, so it isn't confused with a
    // chunk that has no text.
    const auto put = [&](const char *key, const std::optional<QString> &value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    put("mic", chunk.mic);
    put("call", chunk.call);
    put("mixed", chunk.mixed);
    put("text", chunk.text);
    if (chunk.lines)
        object.insert(QLatin1String("lines"), linesArray(*chunk.lines));
    return object;
}

} // namespace

// Both names the files and checks the names read back, so changing the form here makes names in
// existing manifests read as absent.
QString RecordedChunk::fileName(Side side, qint64 index)
{
    const char *word = side == Side::mic ? "mic-" : side == Side::call ? "call-" : "mixed-";
    return QLatin1String(word) + QString::number(index) + QLatin1String(".m4a");
}

// Take a window from 60 to 120 and a chunk at 59.5 lasting 60 seconds. It starts after 59 and ends
// at 119.5, before 121, so it lies inside; it is covered if a live line begins from 58.5 up to,
// but not including, 119.5.
bool RecordingManifest::liveCovers(const RecordedChunk &chunk) const
{
    // Without a start there is no live window, so nothing is covered.
    if (!liveFrom || chunk.offset < *liveFrom - 1)
        return false;
    const double end = chunk.offset + chunk.duration;
    // A missing end leaves the window open, and chunks of any later time pass.
    if (liveThrough && end > *liveThrough + 1)
        return false;
    if (!live)
        return false;
    // Lying inside the window isn't enough: with no line beginning here, the live transcript has
    // nothing to offer for this chunk. The slack is only at the start, as a line at the chunk's
    // end belongs to the next one.
    return std::any_of(live->cbegin(), live->cend(),
                       [&](const SpokenLine &line) { return chunk.offset - 1 <= line.at && line.at < end; });
}

// Lower-case letters fail, and so do braces or missing hyphens. `fromJson` relies on this before
// accepting an `id`, which also names a folder.
bool RecordingManifest::isRecordingID(const QString &id)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(id).hasMatch();
}

QByteArray RecordingManifest::toJson() const
{
    QJsonArray chunkArray;
    for (const RecordedChunk &chunk : chunks)
        chunkArray.append(chunkObject(chunk));
    // These four keys are always written, the chunks even when there are none, because `fromJson`
    // requires them. QJsonObject sorts its keys, so the order of insertion doesn't show in the
    // file.
    QJsonObject object{{QLatin1String("id"), id},
                       {QLatin1String("pageID"), pageID},
                       {QLatin1String("started"), dateText(started)},
                       {QLatin1String("chunks"), chunkArray}};
    if (stopped)
        object.insert(QLatin1String("stopped"), dateText(*stopped));
    // Three states are kept apart: absent, false and true.
    if (written)
        object.insert(QLatin1String("written"), *written);
    if (live)
        object.insert(QLatin1String("live"), linesArray(*live));
    const auto putNumber = [&](const char *key, const std::optional<double> &value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    putNumber("liveFrom", liveFrom);
    putNumber("liveThrough", liveThrough);
    putNumber("liveSaved", liveSaved);
    if (pageTitle)
        object.insert(QLatin1String("pageTitle"), *pageTitle);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Fills a local manifest that is returned only at the end, so an error on the way leaves the
// caller with nothing half read.
RecordingManifest RecordingManifest::fromJson(const QByteArray &json)
{
    const QJsonObject object = JsonFields::parseObject(json);
    const JsonFields fields(object, QString());
    // An empty place, so that top-level keys are named in errors without a prefix.
    const QString top;
    RecordingManifest manifest;
    manifest.id = fields.string(QLatin1StringView("id"));
    if (!isRecordingID(manifest.id))
        throw Error(QStringLiteral("“id” isn't a recording's id: %1").arg(manifest.id));
    manifest.pageID = fields.string(QLatin1StringView("pageID"));
    manifest.started = dateFrom(requiredValue(object, top, QLatin1StringView("started")), QStringLiteral("started"));
    manifest.chunks = fields.list(QLatin1StringView("chunks"), chunkFrom);
    if (const auto stopped = optionalValue(object, QLatin1StringView("stopped")))
        manifest.stopped = dateFrom(*stopped, QStringLiteral("stopped"));
    if (const auto written = optionalValue(object, QLatin1StringView("written"))) {
        // Only a JSON true or false is taken; 1 or "true" is an error.
        if (!written->isBool())
            throw Error(QStringLiteral("“written” isn't true or false"));
        manifest.written = written->toBool();
    }
    manifest.live = optionalLines(object, top, QLatin1StringView("live"));
    manifest.liveFrom = optionalNumber(object, top, QLatin1StringView("liveFrom"));
    manifest.liveThrough = optionalNumber(object, top, QLatin1StringView("liveThrough"));
    manifest.liveSaved = optionalNumber(object, top, QLatin1StringView("liveSaved"));
    manifest.pageTitle = fields.optionalString(QLatin1StringView("pageTitle"));
    return manifest;
}
