#include "Platform/KeyFormats.h"

#include "Platform/Error.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>


namespace {

struct Row {
    SetupOptionID option;
    KeyFormat format;
};

const QList<Row> &table()
{
    static const QList<Row> rows{
        {SetupOptionID::gemini,
         {"AIza", R"(^AIza[A-Za-z0-9_\-]{35}$)", QStringLiteral("starts with “AIza”, 39 characters")}},
        {SetupOptionID::gemini, {"AQ.", R"(^AQ\.[A-Za-z0-9_\-\.]{30,}$)", QStringLiteral("starts with “AQ.”")}},
        {SetupOptionID::openrouter,
         {"sk-or-", R"(^sk-or-(?:v1-)?[A-Za-z0-9_\-]{20,}$)", QStringLiteral("starts with “sk-or-”")}},
        {SetupOptionID::claude, {"sk-ant-", R"(^sk-ant-[A-Za-z0-9_\-]{20,}$)", QStringLiteral("starts with “sk-ant-”")}},
        {SetupOptionID::openai,
         {"sk-proj-", R"(^sk-(?:proj|svcacct|admin)-[A-Za-z0-9_\-]{20,}$)",
          QStringLiteral("starts with “sk-proj-” (older keys: “sk-”)")}},
        {SetupOptionID::xai, {"xai-", R"(^xai-[A-Za-z0-9_\-]{20,}$)", QStringLiteral("starts with “xai-”")}},
        {SetupOptionID::openai,
         {"sk-", R"(^sk-[A-Za-z0-9]{48}$)", QStringLiteral("older keys: “sk-” and 48 letters and digits")}},
        {SetupOptionID::websearch, {"tvly-", R"(^tvly-[A-Za-z0-9_\-]{16,}$)", QStringLiteral("starts with “tvly-”")}},
    };
    return rows;
}

// Compiled once: the table's patterns in table order.
const QList<QRegularExpression> &tablePatterns()
{
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const Row &row : table())
            list.append(QRegularExpression(row.format.pattern));
        return list;
    }();
    return patterns;
}

const QList<QRegularExpression> &redactionPatterns()
{
    static const QList<QRegularExpression> patterns{
        QRegularExpression(QStringLiteral(R"(AIza[A-Za-z0-9_\-]{10,})")),
        QRegularExpression(QStringLiteral(R"(AQ\.[A-Za-z0-9_\-\.]{10,})")),
        QRegularExpression(QStringLiteral(R"(tvly-[A-Za-z0-9_\-]{10,})")),
        QRegularExpression(QStringLiteral(R"(sk-[A-Za-z0-9_\-]{10,})")),
        QRegularExpression(QStringLiteral(R"(gsk_[A-Za-z0-9]{10,})")),
        QRegularExpression(QStringLiteral(R"(nvapi-[A-Za-z0-9_\-]{10,})")),
        QRegularExpression(QStringLiteral(R"(xai-[A-Za-z0-9_\-]{10,})")),
        QRegularExpression(QStringLiteral(R"((?i)bearer\s+[A-Za-z0-9_\-\.]{8,})")),
        QRegularExpression(QStringLiteral(R"((?i)(key|token)=[A-Za-z0-9_\-\.]{8,})")),
        QRegularExpression(QStringLiteral(R"(\b[A-Za-z0-9]{32,}\b)")),
    };
    return patterns;
}

const QString removed = QStringLiteral("[key removed]");

QMutex heldLock;
std::optional<KeyFormats::HeldKeys> held;

QStringList heldKeyValues()
{
    std::optional<KeyFormats::HeldKeys> keys;
    {
        QMutexLocker locker(&heldLock);
        keys = held;
    }
    QStringList values;
    if (!keys)
        return values;
    for (const QString &account : keys->accounts) {
        const std::optional<QByteArray> data = keys->store.read(account);
        if (!data || data->isEmpty())
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(*data);
        if (!decoder.hasError())
            values.append(text);
    }
    return values;
}

} // namespace

QString toRaw(SetupOptionID option)
{
    switch (option) {
    case SetupOptionID::chatgpt: return QStringLiteral("chatgpt");
    case SetupOptionID::gemini: return QStringLiteral("gemini");
    case SetupOptionID::ollama: return QStringLiteral("ollama");
    case SetupOptionID::claude: return QStringLiteral("claude");
    case SetupOptionID::openai: return QStringLiteral("openai");
    case SetupOptionID::xai: return QStringLiteral("xai");
    case SetupOptionID::openrouter: return QStringLiteral("openrouter");
    case SetupOptionID::custom: return QStringLiteral("custom");
    case SetupOptionID::websearch: return QStringLiteral("websearch");
    }
    return {};
}

std::optional<SetupOptionID> setupOptionIDFromRaw(const QString &raw)
{
    for (int i = 0; i <= int(SetupOptionID::websearch); ++i)
        if (toRaw(SetupOptionID(i)) == raw)
            return SetupOptionID(i);
    return std::nullopt;
}

QJsonObject KeyFormat::toJson() const
{
    return {{"prefix", prefix}, {"pattern", pattern}, {"description", description}};
}

KeyFormat KeyFormat::fromJson(const QJsonObject &object)
{
    KeyFormat format;
    for (auto [name, field] : {std::pair{"prefix", &format.prefix}, std::pair{"pattern", &format.pattern},
                               std::pair{"description", &format.description}}) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isString())
            throw VeltError(QStringLiteral("A key format couldn't be read."),
                            QStringLiteral("key format: \"%1\" is missing or not a string").arg(QLatin1String(name)));
        *field = value.toString();
    }
    return format;
}

size_t qHash(const KeyFormat &format, size_t seed)
{
    return qHashMulti(seed, format.prefix, format.pattern, format.description);
}

namespace KeyFormats {

QList<KeyFormat> formats(SetupOptionID option)
{
    QList<KeyFormat> list;
    for (const Row &row : table())
        if (row.option == option)
            list.append(row.format);
    return list;
}

QString clean(const QString &text)
{
    // A key copied from a web page or a wrapped mail can carry invisible characters and line breaks; none is
    // ever part of a key.
    QString result = text;
    result.removeIf([](QChar c) {
        return c == u'\r' || c == u'\n' || c == QChar(0x00A0) || c == QChar(0x200B) || c == QChar(0x200C) ||
            c == QChar(0x200D) || c == QChar(0x2060) || c == QChar(0xFEFF);
    });
    result = result.trimmed();
    const qsizetype equals = result.indexOf(u'=');
    if (equals >= 0) {
        static const QRegularExpression variableName(QStringLiteral("^[A-Z_]+$"));
        if (variableName.match(result.left(equals)).hasMatch())
            result = result.mid(equals + 1);
    }
    if (result.toLower().startsWith(QLatin1String("bearer ")))
        result = result.mid(7);
    const auto strip = [](QChar c) {
        return c == u'"' || c == u'\'' || c == u'`' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    };
    qsizetype start = 0, end = result.size();
    while (start < end && strip(result[start]))
        ++start;
    while (end > start && strip(result[end - 1]))
        --end;
    return result.mid(start, end - start);
}

QList<SetupOptionID> detect(const QString &text)
{
    const QString key = clean(text);
    QList<SetupOptionID> found;
    const QList<Row> &rows = table();
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!found.contains(rows[i].option) && tablePatterns()[i].match(key).hasMatch())
            found.append(rows[i].option);
    return found;
}

KeyVerdict check(const QString &text, SetupOptionID expected)
{
    const QString key = clean(text);
    if (key.isEmpty())
        return {KeyVerdict::Empty{}};
    const QList<SetupOptionID> found = detect(key);
    if (found.contains(expected))
        return {KeyVerdict::Fits{key}};
    // A custom endpoint may well take a key shaped like a known vendor's.
    if (!found.isEmpty() && expected != SetupOptionID::custom)
        return {KeyVerdict::OtherProvider{found, key}};
    const QList<KeyFormat> own = formats(expected);
    if (!own.isEmpty()) {
        for (const KeyFormat &format : own)
            if (!format.prefix.isEmpty() && key.startsWith(format.prefix))
                return {KeyVerdict::Incomplete{}};
        return {KeyVerdict::DoesNotFit{}};
    }
    static const QRegularExpression plain(QStringLiteral(R"(^[A-Za-z0-9_\-\.]+$)"));
    if (key.size() >= 16 && plain.match(key).hasMatch())
        return {KeyVerdict::Fits{key}};
    return {KeyVerdict::DoesNotFit{}};
}

QString mask(const QString &text)
{
    const QString key = clean(text);
    if (key.size() <= 10)
        return QString(std::max<qsizetype>(key.size(), 4), QChar(0x2022));
    return key.left(4) + QChar(0x2026) + key.right(4);
}

QString names(const QList<SetupOptionID> &options)
{
    static const QHash<SetupOptionID, QString> display{
        {SetupOptionID::chatgpt, QStringLiteral("ChatGPT")},      {SetupOptionID::gemini, QStringLiteral("Google Gemini")},
        {SetupOptionID::ollama, QStringLiteral("Ollama")},        {SetupOptionID::claude, QStringLiteral("Claude")},
        {SetupOptionID::openai, QStringLiteral("OpenAI")},        {SetupOptionID::xai, QStringLiteral("xAI Grok")},
        {SetupOptionID::openrouter, QStringLiteral("OpenRouter")}, {SetupOptionID::custom, QStringLiteral("Not listed")},
        {SetupOptionID::websearch, QStringLiteral("Tavily web search")},
    };
    QStringList list;
    for (SetupOptionID option : options)
        list.append(display.value(option));
    if (list.size() < 2)
        return list.value(0);
    const QString last = list.takeLast();
    return list.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString redact(const QString &text)
{
    QString result = text;
    for (const QRegularExpression &pattern : redactionPatterns())
        result.replace(pattern, removed);
    return result;
}

QString redactKeys(const QString &text, const QStringList &also)
{
    QSet<QString> values;
    for (const QString &value : heldKeyValues() + also) {
        const QString trimmed = value.trimmed();
        // A short value would take ordinary words with it; the patterns still see it.
        if (trimmed.size() >= 8)
            values.insert(trimmed);
    }
    QString result = text;
    for (const QString &value : std::as_const(values))
        result.replace(value, removed);
    return redact(result);
}

void holdKeysOf(std::optional<HeldKeys> keys)
{
    QMutexLocker locker(&heldLock);
    held = std::move(keys);
}

} // namespace KeyFormats
