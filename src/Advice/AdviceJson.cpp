#include "Advice/AdviceJson.h"

#include "Storage/DateCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace AdviceJson {

QString Reader::string(QLatin1StringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isString())
        return fail<QString>();
    return v.toString();
}

bool Reader::boolean(QLatin1StringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isBool())
        return fail<bool>();
    return v.toBool();
}

QDateTime Reader::date(QLatin1StringView key)
{
    const QJsonValue v = m_object.value(key);
    if (!v.isString())
        return fail<QDateTime>();
    const QString text = v.toString();
    std::optional<QDateTime> date = DateCoding::parseInternet(text);
    if (!date)
        date = DateCoding::parseFractional(text);
    if (!date)
        return fail<QDateTime>();
    return *date;
}

QStringList Reader::strings(QLatin1StringView key)
{
    return list<QString>(key, [](const QJsonValue &v) { return v.isString() ? std::optional(v.toString()) : std::nullopt; });
}

std::optional<QString> Reader::optionalString(QLatin1StringView key)
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        return fail<std::optional<QString>>();
    return v.toString();
}

std::optional<bool> Reader::optionalBool(QLatin1StringView key)
{
    const QJsonValue v = m_object.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        return fail<std::optional<bool>>();
    return v.toBool();
}

std::optional<QString> stringIfAny(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<QStringList> stringsIfAny(const QJsonObject &object, QLatin1StringView key)
{
    const QJsonValue v = object.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

std::optional<QJsonObject> parseObject(const QByteArray &utf8)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

JsonValue strings(const QStringList &items)
{
    JsonValue::Array out;
    out.reserve(items.size());
    for (const QString &item : items)
        out.push_back(item);
    return out;
}

} // namespace AdviceJson
