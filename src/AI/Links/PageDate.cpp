/*
 * Works out when an article was published and by whom by searching its HTML text, from the most
 * structured source to the least. published() tries JSON-LD, meta tags, time elements and then the
 * address; each text goes through parse() and a window check, and one that fails only moves the
 * search on. publisher() goes from JSON-LD to meta tags to the host. Both build on jsonLD(),
 * metaTags() and find(), which read the HTML anew on each call.
 */
#include "AI/Links/PageDate.h"

#include "AI/Links/LinkMatch.h"
#include "Advice/TextUnits.h"
#include "Storage/DateCoding.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <memory>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

constexpr std::array kFixedForms = {"yyyy-MM-dd'T'HH:mm:ssZ", "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd HH:mm:ss",
                                    "EEE, dd MMM yyyy HH:mm:ss zzz"};
constexpr auto kDayForm = "yyyy-MM-dd";
const QStringList kJsonLDDateKeys = {u"datePublished"_s, u"dateCreated"_s};
// The order is the precedence in published(). Keys must be lower case, because metaTags() files
// its entries that way.
const QStringList kMetaDateKeys = {
    u"article:published_time"_s, u"og:published_time"_s, u"og:article:published_time"_s, u"article:published"_s,
    u"datepublished"_s, u"date_published"_s, u"publish_date"_s, u"publish-date"_s, u"published_date"_s,
    u"publishdate"_s, u"pubdate"_s, u"parsely-pub-date"_s, u"sailthru.date"_s, u"dc.date"_s, u"dc.date.issued"_s,
    u"dcterms.issued"_s, u"dcterms.created"_s, u"citation_publication_date"_s, u"article.published"_s, u"date"_s};
// The stricter pattern comes first, so a time element with "pubdate" ahead of its datetime wins
// over an earlier one without it.
const QStringList kTimeElements = {uR"re(<time[^>]*pubdate[^>]*datetime="([^"]+)")re"_s,
                                   uR"re(<time[^>]*datetime="([^"]+)")re"_s};
const QStringList kNamingAttributes = {u"property"_s, u"name"_s, u"itemprop"_s};
const QStringList kPublisherKeys = {u"og:site_name"_s, u"application-name"_s};
// The earliest plausible publication, excluded: 1990-01-01 00:00:00 UTC.
constexpr qint64 kEarliestSeconds = 631152000;
constexpr qint64 kLatestAheadSeconds = 86400;

// One strict, English, UTC reader per form and thread: ICU's formats are not safe to share between threads.
icu::SimpleDateFormat *fixedReader(const char *form)
{
    // The key is the pointer, not the text, so callers must pass the constants above. A form built
    // at run time could miss its reader, or meet another's once its address is used again.
    thread_local std::unordered_map<const char *, std::unique_ptr<icu::SimpleDateFormat>> readers;
    std::unique_ptr<icu::SimpleDateFormat> &reader = readers[form];
    if (!reader) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(form), icu::Locale("en_US_POSIX"), status);
        // The map entry stays null, so the next call tries to make the reader again.
        if (U_FAILURE(status))
            return nullptr;
        // The format takes ownership of the zone. A text that names no zone is read as UTC through
        // it.
        made->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString("UTC")));
        // Without this, "2024-02-31" would roll over into March instead of failing.
        made->setLenient(false);
        reader = std::move(made);
    }
    return reader.get();
}

// The whole text read in the form; trailing text fails it.
std::optional<QDateTime> readWhole(const char *form, const QString &text)
{
    icu::SimpleDateFormat *reader = fixedReader(form);
    if (!reader)
        return std::nullopt;
    const icu::UnicodeString source(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    icu::ParsePosition position(0);
    const UDate when = reader->parse(source, position);
    // A failed parse returns 0, which is also a valid instant, so only the position tells success
    // from failure. The index must reach the end of the text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(when), Qt::UTC);
}

// The lower bound is strict and the upper one is not: midnight on 1 January 1990 fails, while a
// date exactly 86400 seconds after now passes.
bool plausible(const QDateTime &date, const QDateTime &now)
{
    const qint64 seconds = date.toSecsSinceEpoch();
    return seconds > kEarliestSeconds && date <= now.addSecs(kLatestAheadSeconds);
}

std::optional<QDateTime> plausibleParse(const QString &text, const QDateTime &now)
{
    const std::optional<QDateTime> date = PageDate::parse(text);
    return date && plausible(*date, now) ? date : std::nullopt;
}

} // namespace

namespace PageDate {

std::optional<QDateTime> parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (std::optional<QDateTime> date = DateCoding::parseInternet(trimmed))
        return date->toUTC();
    if (std::optional<QDateTime> date = DateCoding::parseFractional(trimmed))
        return date->toUTC();
    for (const char *form : kFixedForms)
        if (std::optional<QDateTime> date = readWhole(form, trimmed))
            return date;
    // The last resort keeps only the leading day: "2024-03-05 at noon" gives the groups "2024",
    // "03" and "05", joined again as "2024-03-05" and read as midnight UTC. Month 13 fits the
    // pattern but fails in the strict reader.
    if (const std::optional<QStringList> day = Rx::first(uR"(^(\d{4})-(\d{2})-(\d{2}))"_s, trimmed))
        return readWhole(kDayForm, day->mid(1).join(u'-'));
    return std::nullopt;
}

std::optional<QDateTime> published(const QString &html, const QString &url, const QDateTime &now)
{
    // Blocks come before keys: a plausible dateCreated in the first block wins over a
    // datePublished in the second.
    for (const QJsonValue &block : jsonLD(html)) {
        for (const QString &key : kJsonLDDateKeys) {
            const std::optional<QJsonValue> value = find(key, block);
            if (value && value->isString())
                if (std::optional<QDateTime> date = plausibleParse(value->toString(), now))
                    return date;
        }
    }
    const QHash<QString, QString> tags = metaTags(html);
    for (const QString &key : kMetaDateKeys) {
        const auto tag = tags.constFind(key);
        if (tag != tags.cend())
            if (std::optional<QDateTime> date = plausibleParse(*tag, now))
                return date;
    }
    for (const QString &pattern : kTimeElements) {
        // Only the first match of each pattern is tried; if its date fails, the next pattern
        // follows.
        if (const std::optional<QStringList> time = Rx::first(pattern, html, true))
            if (std::optional<QDateTime> date = plausibleParse(time->at(1), now))
                return date;
    }
    // The year must lie in 1990 to 2039, with a non-digit before it and a non-digit or the end
    // after the day, so part of a longer number is not taken for a date. "/2024/3/5/" gives 2024,
    // 3 and 5.
    if (const std::optional<QStringList> path =
            Rx::first(uR"(\D((?:199\d|20[0-3]\d))[/_-]([01]?\d)[/_-]([0-3]?\d)(?:\D|$))"_s, url)) {
        // parse() wants two digits for month and day, so "3" becomes "03".
        const auto twoDigits = [](const QString &number) { return QString::number(number.toInt()).rightJustified(2, u'0'); };
        const QString day = path->at(1) + u'-' + twoDigits(path->at(2)) + u'-' + twoDigits(path->at(3));
        return plausibleParse(day, now);
    }
    return std::nullopt;
}

QString publisher(const QString &html, const QString &url)
{
    for (const QJsonValue &block : jsonLD(html)) {
        const std::optional<QJsonValue> value = find(u"publisher"_s, block);
        // A publisher given as plain text or as a list is passed over, and the next block is
        // asked.
        if (value && value->isObject()) {
            const QJsonValue name = value->toObject().value("name"_L1);
            if (name.isString() && !name.toString().isEmpty())
                return name.toString();
        }
    }
    const QHash<QString, QString> tags = metaTags(html);
    for (const QString &key : kPublisherKeys) {
        // A key the page does not have gives an empty string and is skipped like a blank one.
        const QString content = TextUnits::trimChars(tags.value(key), u" \t");
        if (!content.isEmpty())
            return QString(content).replace("&amp;"_L1, "&"_L1).replace("&#39;"_L1, "'"_L1).replace("&quot;"_L1, "\""_L1);
    }
    return LinkMatch::host(url);
}

QList<QJsonValue> jsonLD(const QString &html)
{
    QList<QJsonValue> out;
    // The lazy match ends each block at its own closing tag; a greedy one would run on to the
    // page's last script.
    for (const QStringList &block : Rx::all(uR"(<script[^>]*application/ld\+json[^>]*>([\s\S]*?)</script>)"_s, html, true)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(block.at(1).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            continue;
        out << (document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()));
    }
    return out;
}

QHash<QString, QString> metaTags(const QString &html)
{
    QHash<QString, QString> out;
    for (const QStringList &tag : Rx::all(uR"(<meta\s[^>]*>)"_s, html, true)) {
        const std::optional<QStringList> content = Rx::first(uR"(content\s*=\s*["']([^"']*)["'])"_s, tag.at(0), true);
        if (!content)
            continue;
        // A tag with several of these attributes is filed under each of their values. The start or
        // white space demanded before the attribute keeps "name" from matching inside "data-name".
        for (const QString &attribute : kNamingAttributes) {
            const std::optional<QStringList> name =
                Rx::first(u"(?:^|\\s)"_s + attribute + uR"(\s*=\s*["']([^"']+)["'])"_s, tag.at(0), true);
            if (name && !out.contains(name->at(1).toLower()))
                out.insert(name->at(1).toLower(), content->at(1));
        }
    }
    return out;
}

// A member of the object itself wins over one nested deeper. Nested values are visited in the
// sorted key order of QJsonObject, not as the page wrote them. A member holding JSON null still
// counts as found.
std::optional<QJsonValue> find(const QString &key, const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (object.contains(key))
            return object.value(key);
        for (auto it = object.begin(); it != object.end(); ++it)
            if (std::optional<QJsonValue> found = find(key, it.value()))
                return found;
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            if (std::optional<QJsonValue> found = find(key, element))
                return found;
    }
    return std::nullopt;
}

} // namespace PageDate
