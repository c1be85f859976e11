#include "Storage/JsonEncoder.h"

#include "Platform/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

JsonValue::Object::Object(std::initializer_list<std::pair<QString, JsonValue>> members)
{
    for (const auto &[key, value] : members)
        set(key, value);
}

JsonValue::Object &JsonValue::Object::set(const QString &key, JsonValue value)
{
    for (auto &member : m_members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    m_members.emplace_back(key, std::move(value));
    return *this;
}

JsonValue::Object &JsonValue::Object::append(const QString &key, JsonValue value)
{
    m_members.emplace_back(key, std::move(value));
    return *this;
}

const JsonValue *JsonValue::Object::find(const QString &key) const
{
    for (const auto &member : m_members)
        if (member.first == key)
            return &member.second;
    return nullptr;
}

bool JsonValue::Object::operator==(const Object &other) const
{
    if (m_members.size() != other.m_members.size())
        return false;
    for (const auto &[key, value] : m_members) {
        const JsonValue *theirs = other.find(key);
        if (!theirs || !(*theirs == value))
            return false;
    }
    return true;
}

bool JsonValue::operator==(const JsonValue &other) const { return m_value == other.m_value; }

JsonValue JsonValue::fromQt(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::abs(d) < 9007199254740992.0)
            return qint64(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        Array array;
        for (const QJsonValue &element : value.toArray())
            array.push_back(fromQt(element));
        return array;
    }
    case QJsonValue::Object: {
        Object object;
        const QJsonObject qt = value.toObject();
        // A JSON object's keys are unique.
        for (auto it = qt.begin(); it != qt.end(); ++it)
            object.append(it.key(), fromQt(it.value()));
        return object;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

namespace {

class Writer {
public:
    QByteArray out;

    void value(const JsonValue &v, int depth)
    {
        std::visit([&](const auto &x) { write(x, depth); }, v.storage());
    }

private:
    void indent(int depth) { out.append(QByteArray(depth * 2, ' ')); }

    void write(std::monostate, int) { out.append("null"); }
    void write(bool b, int) { out.append(b ? "true" : "false"); }
    void write(qint64 i, int) { out.append(QByteArray::number(i)); }
    void write(double d, int) { number(d); }
    void write(const QString &s, int) { string(s.toUtf8()); }
    void write(const QDateTime &date, int)
    {
        // Whole seconds, cut rather than rounded, like the system's internet date format.
        const qint64 ms = date.toMSecsSinceEpoch();
        const qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        const QDateTime whole = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        const QDate day = whole.date();
        const QTime time = whole.time();
        if (day.year() < 0 || day.year() > 9999) {
            string(whole.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + 'Z');
            return;
        }
        // By hand: a state file holds thousands of dates, and a format string is parsed for each one.
        char text[24];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(),
                      time.hour(), time.minute(), time.second());
        string(QByteArray(text));
    }
    void write(const JsonValue::Data &data, int) { string(data.bytes.toBase64()); }

    void write(const JsonValue::Array &array, int depth)
    {
        out.append("[\n");
        bool first = true;
        for (const JsonValue &element : array) {
            if (!first)
                out.append(",\n");
            first = false;
            indent(depth + 1);
            value(element, depth + 1);
        }
        out.append('\n');
        indent(depth);
        out.append(']');
    }

    void write(const JsonValue::Object &object, int depth)
    {
        std::vector<std::pair<QByteArray, const JsonValue *>> members;
        members.reserve(object.members().size());
        for (const auto &[key, v] : object.members())
            members.emplace_back(key.toUtf8(), &v);
        // Byte order of the UTF-8 keys; QByteArray compares bytes as unsigned.
        std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

        out.append("{\n");
        bool first = true;
        for (const auto &[key, v] : members) {
            if (!first)
                out.append(",\n");
            first = false;
            indent(depth + 1);
            string(key);
            out.append(" : ");
            value(*v, depth + 1);
        }
        out.append('\n');
        indent(depth);
        out.append('}');
    }

    void string(const QByteArray &utf8)
    {
        static const char hex[] = "0123456789abcdef";
        out.append('"');
        for (const char ch : utf8) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '/': out.append("\\/"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                if (c < 0x20) {
                    out.append("\\u00");
                    out.append(hex[c >> 4]);
                    out.append(hex[c & 0xF]);
                } else {
                    out.append(ch);
                }
            }
        }
        out.append('"');
    }

    // The shortest digits that read back as the same number, laid out the way the system's
    // encoder writes a double: plain from 1e-4 up to 2^53, else "1.5e+20"; no ".0" for whole
    // numbers.
    void number(double d)
    {
        if (!std::isfinite(d))
            throw VeltError(QStringLiteral("Velt could not save the file because a number in it is not finite."),
                            QStringLiteral("JSON number ") + QString::number(d));
        if (d == 0) {
            out.append(std::signbit(d) ? "-0" : "0");
            return;
        }
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
        const std::string_view sci(buffer, size_t(result.ptr - buffer));
        const size_t e = sci.find('e');
        const bool negative = sci.front() == '-';
        std::string digits;
        for (char c : sci.substr(0, e))
            if (c >= '0' && c <= '9')
                digits += c;
        const int exponent = std::stoi(std::string(sci.substr(e + 1)));

        std::string text = negative ? "-" : "";
        if (exponent >= -4 && std::abs(d) <= 9007199254740992.0) {
            if (exponent < 0) {
                text += "0.";
                text.append(size_t(-exponent - 1), '0');
                text += digits;
            } else if (size_t(exponent) + 1 >= digits.size()) {
                text += digits;
                text.append(size_t(exponent) + 1 - digits.size(), '0');
            } else {
                text.append(digits, 0, size_t(exponent) + 1);
                text += '.';
                text.append(digits, size_t(exponent) + 1);
            }
        } else {
            text += digits.front();
            if (digits.size() > 1) {
                text += '.';
                text.append(digits, 1);
            }
            text += exponent < 0 ? "e-" : "e+";
            const int magnitude = std::abs(exponent);
            if (magnitude < 10)
                text += '0';
            text += std::to_string(magnitude);
        }
        out.append(text.data(), qsizetype(text.size()));
    }
};

} // namespace

QByteArray JsonEncoder::encode(const JsonValue &value)
{
    Writer writer;
    writer.value(value, 0);
    return writer.out;
}
