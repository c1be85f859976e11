#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// When a web article was published and by whom, read from its HTML (JSON-LD blocks, meta tags, the time
// element) or its address, by patterns and the JSON reader alone: the page is never loaded or run.
// Thread: any (pure; ICU's date readers are kept per thread). Failure: none; a block that is not JSON, a date
// that does not read or lies outside the window pass on to the next source.
namespace PageDate {

// The instant a date text names, in UTC: internet date-time (with or without fractions of a second), the
// four fixed forms read in en_US_POSIX, or a leading "yyyy-MM-dd" as midnight UTC.
std::optional<QDateTime> parse(const QString &text);
// The first date, after 1990 and no later than a day after `now`, from the page's JSON-LD, meta tags, time
// element or address.
std::optional<QDateTime> published(const QString &html, const QString &url,
                                   const QDateTime &now = QDateTime::currentDateTimeUtc());
// The publication's name from the page's JSON-LD or meta tags, else the address's host.
QString publisher(const QString &html, const QString &url);

// Every JSON-LD block that reads as JSON, in page order.
QList<QJsonValue> jsonLD(const QString &html);
// The meta tags' contents by lower-cased property, name or itemprop; the first tag to name a key keeps it.
QHash<QString, QString> metaTags(const QString &html);
// The first member named `key`, depth first.
std::optional<QJsonValue> find(const QString &key, const QJsonValue &value);

} // namespace PageDate
