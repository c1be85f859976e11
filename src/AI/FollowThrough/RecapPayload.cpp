/*
 * Turns a page's notes and advice into the recap's JSON, and reads the service's answer or the
 * saved record back into a checked value. `build` fills the payload, with `attendeesIn` and
 * `isAttendeesLine` moving the names out of the notes into a field of their own, and `toJson`
 * writes it. `fromReply` and `fromFile` use the same link and id checks, so both accept the same
 * ones. Nothing here keeps state between calls.
 */
#include "AI/FollowThrough/RecapPayload.h"

#include "Advice/NoteMode.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Whole seconds with a "Z" or an offset: the only dates the service and the record are written with, so a
// fraction or anything looser is not taken for one.
std::optional<QDateTime> internetDate(const QJsonValue &value)
{
    // The pattern fixes only the shape: a 30 February matches it and is turned away by the isValid
    // test below.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

std::optional<QUrl> webLink(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A link needs both a host and a web scheme, so relative addresses and "mailto:" or "file:"
    // ones give none.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return std::nullopt;
    return url;
}

// An id that, appended to the address as one segment, names that recap and nothing above it.
bool isSegment(const QString &id)
{
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/');
}

// Without the given characters at either end; line breaks are not among them.
QString trimmedOf(const QString &text, QStringView characters)
{
    // Both loops stop where the two ends meet, so a text made only of these characters comes out
    // empty.
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && characters.contains(text.at(from)))
        ++from;
    while (to > from && characters.contains(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

QByteArray RecapPayload::toJson() const
{
    QJsonObject object{{"version", version}, {"title", title}, {"expires_in_days", expiresInDays}};
    if (meetingDate)
        object.insert("meeting_date", *meetingDate);
    if (templateLabel)
        object.insert("template", *templateLabel);
    // Unlike the optional keys, the three lists are written even when empty, as [].
    object.insert("attendees", QJsonArray::fromStringList(attendees));
    if (summary)
        object.insert("summary", *summary);
    QJsonArray sectionArray;
    for (const Section &section : sections)
        sectionArray.append(QJsonObject{{"heading", section.heading}, {"markdown", section.markdown}});
    object.insert("sections", sectionArray);
    QJsonArray steps;
    for (const NextStep &step : nextSteps) {
        QJsonObject one{{"text", step.text}};
        if (step.owner)
            one.insert("owner", *step.owner);
        if (step.due)
            one.insert("due", *step.due);
        steps.append(one);
    }
    object.insert("next_steps", steps);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool RecapPayload::isAttendeesLine(const QString &line)
{
    // A bullet and bold marks may surround the label, and the colon may stand inside or outside
    // the bold: "- **Attendees**: Ann" and "**With:** Bob" both match. The colon is required, so
    // "With luck we finish" does not.
    static const QRegularExpression pattern(QStringLiteral("^\\s*[-*]?\\s*\\**(attendees|with)\\**\\s*:"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(line).hasMatch();
}

// Takes the text after the line's first colon and collects it character by character. For
// "**Attendees:** Ann (Sales, EU); Bob" it starts at "** Ann", keeps the comma because depth is 1
// there, ends the first name at the semicolon and gives "Ann (Sales, EU)" and "Bob".
QStringList RecapPayload::attendeesIn(const QString &body)
{
    const QStringList lines = body.split(u'\n');
    const auto line = std::find_if(lines.begin(), lines.end(), &RecapPayload::isAttendeesLine);
    if (line == lines.end())
        return {};
    const QString names = line->mid(line->indexOf(u':') + 1);
    QStringList out;
    QString current;
    int depth = 0;
    const auto end = [&] {
        // Strips bold marks left over from the label, and drops empty pieces such as the one
        // between two commas in a row.
        const QString name = trimmedOf(current, u" \t*");
        if (!name.isEmpty())
            out.append(name);
        current.clear();
    };
    for (const QChar c : names) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        if (depth == 0 && (c == u',' || c == u';'))
            end();
        else
            current.append(c);
    }
    // The last name has no separator after it, so it is ended here.
    end();
    return out;
}

RecapPayload RecapPayload::build(const Sources &sources, int days)
{
    RecapPayload out;
    out.title = sources.title;
    // The day is the user's local one: a page made late in the evening may already belong to
    // another day in UTC.
    out.meetingDate = sources.created.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    // No mode, one that noteModeFromRaw does not know, or one that is no meeting template leaves
    // the label unset.
    if (const std::optional<NoteMode> mode = sources.mode ? noteModeFromRaw(*sources.mode) : std::nullopt;
        mode && isMeetingTemplate(*mode))
        out.templateLabel = label(*mode);
    // The clean version stands in for the body only while it has sections and is not stale.
    // Otherwise the raw notes go out as one "Notes" section, or as none when only white space is
    // left.
    if (sources.cleanVersion && !sources.cleanVersion->sections.isEmpty() && !sources.cleanVersionStale) {
        for (const PolishedSection &section : sources.cleanVersion->sections)
            out.sections.append({section.heading, section.markdown});
    } else {
        QStringList kept = sources.body.split(u'\n');
        kept.removeIf(&RecapPayload::isAttendeesLine);
        const QString notes = kept.join(u'\n').trimmed();
        if (!notes.isEmpty())
            out.sections.append({QStringLiteral("Notes"), notes});
    }
    // A clean version may carry the names as a section of its own, which would repeat `attendees`.
    // The whole heading must match, so "With customers" stays.
    out.sections.removeIf([](const Section &section) {
        const QString heading = trimmedOf(section.heading, u" \t").toLower();
        return heading == u"attendees" || heading == u"with";
    });
    if (sources.advice) {
        // An empty read is left unset, so that `toJson` writes no "summary" key.
        if (sources.advice->read && !sources.advice->read->isEmpty())
            out.summary = sources.advice->read;
        for (const ActionItem &item : sources.advice->actionItems)
            if (!item.done)
                out.nextSteps.append({item.text, item.owner, item.due});
    }
    // The names come from the page's body even when the sections came from the clean version.
    out.attendees = attendeesIn(sources.body);
    out.expiresInDays = days;
    return out;
}

JsonValue SharedRecap::toJson() const
{
    return JsonValue(JsonValue::Object{{QStringLiteral("deleteToken"), deleteToken},
                                       {QStringLiteral("expiresAt"), expiresAt},
                                       {QStringLiteral("id"), id},
                                       {QStringLiteral("sharedAt"), sharedAt},
                                       {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
}

std::optional<SharedRecap> SharedRecap::fromFile(const QByteArray &bytes)
{
    // Bytes that are not JSON give a null document, which is no object, so they end as none just
    // as an array does.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const std::optional<QUrl> url = webLink(o.value("url"));
    const std::optional<QDateTime> expires = internetDate(o.value("expiresAt"));
    const std::optional<QDateTime> shared = internetDate(o.value("sharedAt"));
    // One unusable key rejects the whole record: without the id or the delete token, for instance,
    // the link could not be withdrawn later.
    if (!o.value("id").isString() || !isSegment(o.value("id").toString()) || !o.value("deleteToken").isString() ||
        !url || !expires || !shared)
        return std::nullopt;
    return SharedRecap{o.value("id").toString(), *url, o.value("deleteToken").toString(), *expires, *shared};
}

std::optional<SharedRecap> SharedRecap::fromReply(int status, const QByteArray &body, const QDateTime &now, int days)
{
    if (status != 201)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const std::optional<QUrl> url = webLink(o.value("url"));
    if (!o.value("id").isString() || !isSegment(o.value("id").toString()) || !url ||
        !o.value("delete_token").isString())
        return std::nullopt;
    // The cast comes first because 30 days are 30 * 24 * 3600 * 1000 = 2,592,000,000 ms, more than
    // a 32-bit int holds (2,147,483,647).
    const QDateTime expires =
        internetDate(o.value("expires_at")).value_or(now.addMSecs(qint64(days) * 24 * 3600 * 1000).toUTC());
    return SharedRecap{o.value("id").toString(), *url, o.value("delete_token").toString(), expires, now.toUTC()};
}

namespace RecapSentences {

QString shareNoAnswer(const QString &host)
{
    return host + QStringLiteral(" didn't answer just now, so the recap wasn't shared. Try again in a minute.");
}

QString shareStatus(int status, const QString &host)
{
    // Statuses without a sentence of their own, server errors and an unusable 201 among them, read
    // as no answer.
    switch (status) {
    case 429:
        return QStringLiteral("You've shared a lot of recaps today. Try again tomorrow.");
    case 413:
        return QStringLiteral("This recap is too long to share. Shorten the note, then try again.");
    case 401:
        return QStringLiteral("Your Velt sign-in has expired. Sign in again, then share.");
    default:
        return shareNoAnswer(host);
    }
}

QString shareOffline()
{
    return QStringLiteral("You seem to be offline, so the recap wasn't shared. Connect to the internet and try again.");
}

QString deleteStatus(const QString &host)
{
    return host + QStringLiteral(" didn't delete the recap just now. Try again in a minute.");
}

QString deleteOffline()
{
    return QStringLiteral("You seem to be offline, so the recap wasn't deleted. Try again when you're connected.");
}

QString privateNotebook()
{
    return QStringLiteral("This notebook is set to never send anything anywhere, so its notes can't be shared.");
}

QString linkCopied(const QString &expiry)
{
    // `expiry` goes in as given, just before the full stop, so it must already be readable text
    // without one.
    return QStringLiteral("Link copied. Anyone with it can read the recap until ") + expiry + u'.';
}

QString linkGone() { return QStringLiteral("The recap's link no longer works."); }

} // namespace RecapSentences
