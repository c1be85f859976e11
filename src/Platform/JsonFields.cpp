/*
 * Turns JSON bytes into an object and reads typed fields from it, throwing an Error with a
 * readable sentence at the first thing that doesn't fit. Mandatory fields go through required(),
 * which refuses missing and null values before the caller checks the type. Each reader carries its
 * own path in m_where, so an error deep in nested objects still names the full place.
 */
#include "Platform/JsonFields.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

JsonFields::JsonFields(const QJsonValue &value, QString where) : m_where(std::move(where))
{
    if (!value.isObject())
        throw Error(QStringLiteral("“%1” isn't an object").arg(m_where.isEmpty() ? QStringLiteral("the file") : m_where));
    m_object = value.toObject();
}

QString JsonFields::place(QLatin1StringView key, qsizetype index) const
{
    // With m_where "pages", key "tags" and index 2 this gives "pages.tags[2]"; with an empty
    // m_where and a negative index, just "tags".
    QString p = m_where.isEmpty() ? QString(key) : m_where + u'.' + key;
    if (index >= 0)
        p += QStringLiteral("[%1]").arg(index);
    return p;
}

QJsonValue JsonFields::required(QLatin1StringView key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined())
        throw Error(QStringLiteral("“%1” is missing").arg(place(key)));
    if (value.isNull())
        throw Error(QStringLiteral("“%1” is null").arg(place(key)));
    return value;
}

void JsonFields::wrongType(QLatin1StringView key, const char *kind) const
{
    // Callers go on to convert the value right after calling this, so it must never return.
    throw Error(QStringLiteral("“%1” isn't %2").arg(place(key), QLatin1StringView(kind)));
}

QString JsonFields::string(QLatin1StringView key) const
{
    const QJsonValue value = required(key);
    if (!value.isString())
        wrongType(key, "text");
    return value.toString();
}

std::optional<QString> JsonFields::optionalString(QLatin1StringView key) const
{
    const QJsonValue value = m_object.value(key);
    // Missing and null both count as absent, but a value of another type still throws.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        wrongType(key, "text");
    return value.toString();
}

qint64 JsonFields::integer(QLatin1StringView key) const
{
    const QJsonValue value = required(key);
    const double number = value.toDouble();
    if (!value.isDouble() || std::floor(number) != number || std::abs(number) > 9007199254740992.0)
        wrongType(key, "a whole number");
    return static_cast<qint64>(number);
}

QJsonArray JsonFields::array(QLatin1StringView key) const
{
    const QJsonValue value = required(key);
    if (!value.isArray())
        wrongType(key, "a list");
    return value.toArray();
}

JsonFields JsonFields::object(QLatin1StringView key) const
{
    // The constructor does the type check, and the extended path becomes the nested reader's
    // m_where.
    return JsonFields(required(key), place(key));
}

QStringList JsonFields::strings(QLatin1StringView key) const
{
    const QJsonArray items = array(key);
    QStringList out;
    out.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Checked per item so that the error names the index; one bad item refuses the whole list.
        if (!items.at(i).isString())
            throw Error(QStringLiteral("“%1” isn't text").arg(place(key, i)));
        out.append(items.at(i).toString());
    }
    return out;
}

QJsonObject JsonFields::parseObject(const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("the file isn't valid JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
    // A top-level array is valid JSON but has no named fields to read.
    if (!document.isObject())
        throw Error(QStringLiteral("the file isn't a JSON object"));
    return document.object();
}
