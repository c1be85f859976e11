#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <utility>
#include <variant>
#include <vector>

class QJsonValue;

// A JSON value as the side-file owners hand it over: besides the JSON kinds it knows dates and
// byte buffers, which the encoder writes in the side files' fixed forms.
class JsonValue {
public:
    using Array = std::vector<JsonValue>;

    // Keys in the order set; the encoder sorts them. Setting a key again replaces its value.
    class Object {
    public:
        Object() = default;
        Object(std::initializer_list<std::pair<QString, JsonValue>> members);
        Object &set(const QString &key, JsonValue value);
        // For a key known not to be there yet (the keys of a map): setting each of thousands of keys would
        // compare it with every one before it.
        Object &append(const QString &key, JsonValue value);
        const JsonValue *find(const QString &key) const;
        const std::vector<std::pair<QString, JsonValue>> &members() const { return m_members; }
        qsizetype size() const { return qsizetype(m_members.size()); }
        bool operator==(const Object &) const;

    private:
        std::vector<std::pair<QString, JsonValue>> m_members;
    };

    struct Data {
        QByteArray bytes;
        bool operator==(const Data &) const = default;
    };

    JsonValue() = default; // null
    JsonValue(std::nullptr_t) {}
    JsonValue(bool b) : m_value(b) {}
    JsonValue(int i) : m_value(qint64(i)) {}
    JsonValue(qint64 i) : m_value(i) {}
    JsonValue(double d) : m_value(d) {}
    JsonValue(const QString &s) : m_value(s) {}
    JsonValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
    JsonValue(const QDateTime &date) : m_value(date) {}
    JsonValue(Data data) : m_value(std::move(data)) {}
    JsonValue(Array array) : m_value(std::move(array)) {}
    JsonValue(Object object) : m_value(std::move(object)) {}

    static JsonValue bytes(const QByteArray &b) { return JsonValue(Data{b}); }
    // Qt's JSON values (numbers that are whole come back as integers).
    static JsonValue fromQt(const QJsonValue &value);

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }

    using Storage = std::variant<std::monostate, bool, qint64, double, QString, QDateTime, Data, Array, Object>;
    const Storage &storage() const { return m_value; }

    bool operator==(const JsonValue &) const;

private:
    Storage m_value;
};

// The side files' one JSON form: pretty printed with two spaces, " : " between key and value,
// keys sorted by their UTF-8 bytes, "/" escaped, dates as ISO 8601 UTC whole seconds and byte
// buffers as Base64. Equal values give byte-identical output. Stateless; any thread; the one failure is
// below.
namespace JsonEncoder {
// Throws VeltError when a number is not finite (JSON has no form for it).
QByteArray encode(const JsonValue &value);
} // namespace JsonEncoder
