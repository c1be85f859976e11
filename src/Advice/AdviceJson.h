#pragma once

#include "Storage/JsonEncoder.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The advice records' JSON, read by hand and strictly: a number is never taken for a string, a required key
// that is missing, null or of another type fails the record, an optional one that is missing or null is
// absent and of another type fails it. Written through JsonValue (JsonSideFile), never with a null.
// Thread: any (plain functions). Failure: none thrown; a failed read is `ok() == false` or none.
namespace AdviceJson {

class Reader {
public:
    explicit Reader(const QJsonObject &object) : m_object(object) {}
    bool ok() const { return m_ok; }
    // A field read by other means failed the record.
    void fail() { m_ok = false; }
    const QJsonObject &object() const { return m_object; }

    QString string(QLatin1StringView key);
    bool boolean(QLatin1StringView key);
    // An internet date-time ("yyyy-MM-ddTHH:mm:ssZ", with fractional seconds or an offset too).
    QDateTime date(QLatin1StringView key);
    QStringList strings(QLatin1StringView key);
    std::optional<QString> optionalString(QLatin1StringView key);
    std::optional<bool> optionalBool(QLatin1StringView key);

    // A list whose every element `read` turns into a value; one element that it cannot fails the record.
    template <typename T, typename Read>
    QList<T> list(QLatin1StringView key, Read &&read)
    {
        const QJsonValue v = m_object.value(key);
        if (!v.isArray())
            return fail<QList<T>>();
        return elements<T>(v.toArray(), read);
    }
    template <typename T, typename Read>
    std::optional<QList<T>> optionalList(QLatin1StringView key, Read &&read)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isArray())
            return fail<std::optional<QList<T>>>();
        return elements<T>(v.toArray(), read);
    }
    template <typename T, typename Read>
    std::optional<T> optionalRecord(QLatin1StringView key, Read &&read)
    {
        const QJsonValue v = m_object.value(key);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        std::optional<T> out = read(v);
        if (!out)
            m_ok = false;
        return out;
    }

private:
    template <typename R>
    R fail()
    {
        m_ok = false;
        return R();
    }
    template <typename T, typename Read>
    QList<T> elements(const QJsonArray &array, Read &read)
    {
        QList<T> out;
        out.reserve(array.size());
        for (const QJsonValue &element : array) {
            std::optional<T> value = read(element);
            if (!value)
                return fail<QList<T>>();
            out.append(std::move(*value));
        }
        return out;
    }

    const QJsonObject &m_object;
    bool m_ok = true;
};

// A record read from a value that must be an object: `fill(reader, record)` reads its fields; a value that is
// not an object, or a field that fails, gives none.
template <typename T, typename Fill>
std::optional<T> record(const QJsonValue &value, Fill &&fill)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    Reader reader(object);
    T out;
    fill(reader, out);
    return reader.ok() ? std::optional<T>(std::move(out)) : std::nullopt;
}

// The value under the key when it is a string; none for anything else (the lenient reads).
std::optional<QString> stringIfAny(const QJsonObject &object, QLatin1StringView key);
// The value under the key when it is an array of strings only; none for anything else.
std::optional<QStringList> stringsIfAny(const QJsonObject &object, QLatin1StringView key);
// The text parsed as one JSON object; none when it is not one.
std::optional<QJsonObject> parseObject(const QByteArray &utf8);

JsonValue strings(const QStringList &items);
template <typename T>
JsonValue records(const QList<T> &items)
{
    JsonValue::Array out;
    out.reserve(items.size());
    for (const T &item : items)
        out.push_back(item.toJson());
    return out;
}
// Sets the key only when the value is present: the side files never hold a null.
template <typename T>
void setIfPresent(JsonValue::Object &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.set(key, JsonValue(*value));
}

} // namespace AdviceJson
