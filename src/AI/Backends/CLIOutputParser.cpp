/*
 * Turns a tool's raw output into reply text, by one of two paths fixed at construction. Plain
 * output is decoded and passed straight on as pieces; JSON output is cut into lines, and each
 * line's event is read by the reader for that tool into a piece, a whole message or a failure.
 * Both paths gather in `m_streamed` and `m_messages`, from which text() chooses. finish() must
 * follow the last feed(), or an unfinished last line or character is left out.
 */
#include "AI/Backends/CLIOutputParser.h"

namespace {

// Absent is kept apart from empty: a key that is missing or holds something other than a string
// gives nullopt, so callers can fall back with value_or or try another key.
std::optional<QString> textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString typeOf(const QJsonObject &object) { return object.value(QLatin1String("type")).toString(); }

} // namespace

CLIOutputParser::CLIOutputParser(AIProviderKind kind, bool json, DeltaHandler onDelta)
    : m_kind(kind), m_json(json), m_onDelta(std::move(onDelta))
{
}

void CLIOutputParser::feed(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    if (!m_json) {
        piece(m_plain.decode(chunk));
        return;
    }
    const QList<QByteArray> lines = m_lines.feed(chunk);
    for (const QByteArray &line : lines)
        handle(line);
}

void CLIOutputParser::finish()
{
    if (!m_json) {
        piece(m_plain.finish());
        return;
    }
    const QByteArray rest = m_lines.takeRest();
    if (!rest.isEmpty())
        handle(rest);
}

// Pieces win over messages, so a reply that came both ways is not doubled: "Hel", "lo" and then
// the message "Hello" give "Hello".
QString CLIOutputParser::text() const { return m_streamed.isEmpty() ? m_messages.join(u'\n') : m_streamed; }

void CLIOutputParser::piece(const QString &text)
{
    if (text.isEmpty())
        return;
    m_streamed += text;
    if (m_onDelta)
        m_onDelta(text);
}

void CLIOutputParser::handle(const QByteArray &line)
{
    const std::optional<QJsonObject> event = parseEventLine(line);
    if (!event)
        return;
    // Any kind other than codex is read as Gemini's events.
    const Reading reading = m_kind == AIProviderKind::codex ? codex(*event) : gemini(*event);
    if (reading.failure)
        m_failure = reading.failure;
    // A message counts only when no piece came before it: a tool that streams also repeats the whole text.
    const bool nothingStreamed = m_streamed.isEmpty();
    if (reading.piece)
        piece(*reading.piece);
    // The message is kept even after pieces, but passed on only when nothing was streamed, since
    // the listener already has that text. Several messages without pieces are each passed on as
    // they come; the line breaks between them are added only by text().
    if (reading.message && !reading.message->isEmpty()) {
        m_messages << *reading.message;
        if (nothingStreamed && m_onDelta)
            m_onDelta(*reading.message);
    }
}

CLIOutputParser::Reading CLIOutputParser::codex(const QJsonObject &event)
{
    const QString type = typeOf(event);
    const QJsonObject item = event.value(QLatin1String("item")).toObject();
    const QString itemType = typeOf(item);
    // A completed item is looked at before the deltas because it carries the whole text; taken as
    // a piece, it would repeat what was streamed. A delta may sit in the item or beside it in the
    // event, so both places are tried.
    if (itemType == QLatin1String("agent_message") || itemType == QLatin1String("assistant_message")) {
        if (type == QLatin1String("item.completed"))
            return {{}, textOf(item, "text"), {}};
        if (auto delta = textOf(item, "delta"))
            return {delta, {}, {}};
        if (auto delta = textOf(event, "delta"))
            return {delta, {}, {}};
    }
    if (type.endsWith(QLatin1String("delta"))) {
        if (auto delta = textOf(event, "delta"))
            return {delta, {}, {}};
    }
    if (type == QLatin1String("error"))
        return {{}, {}, textOf(event, "message").value_or(QStringLiteral("Codex reported an error."))};
    if (type == QLatin1String("turn.failed")) {
        return {{}, {},
                textOf(event.value(QLatin1String("error")).toObject(), "message")
                    .value_or(QStringLiteral("Codex couldn't finish the request."))};
    }
    // Another event shape, with everything inside "msg". When that is missing, `msgType` is
    // nullopt, equals none of the names below, and the event reads as nothing.
    const QJsonObject msg = event.value(QLatin1String("msg")).toObject();
    const std::optional<QString> msgType = textOf(msg, "type");
    if (msgType == QLatin1String("agent_message_delta"))
        return {textOf(msg, "delta"), {}, {}};
    if (msgType == QLatin1String("agent_message"))
        return {{}, textOf(msg, "message"), {}};
    if (msgType == QLatin1String("error") || msgType == QLatin1String("stream_error"))
        return {{}, {}, textOf(msg, "message").value_or(QStringLiteral("Codex reported an error."))};
    return {};
}

CLIOutputParser::Reading CLIOutputParser::gemini(const QJsonObject &event)
{
    const QString type = typeOf(event);
    if (type == QLatin1String("message")) {
        // Messages of other roles are not part of the reply.
        if (event.value(QLatin1String("role")).toString() != QLatin1String("assistant"))
            return {};
        const std::optional<QString> content = textOf(event, "content");
        // Only an explicit false marks a whole message. A missing "delta" is undefined, which is
        // not equal to false, so such content counts as a piece.
        if (event.value(QLatin1String("delta")) == QJsonValue(false))
            return {{}, content, {}};
        return {content, {}, {}};
    }
    if (type == QLatin1String("error"))
        return {{}, {}, textOf(event, "message").value_or(QStringLiteral("Gemini reported an error."))};
    if (type == QLatin1String("result") && event.value(QLatin1String("status")).toString() == QLatin1String("error")) {
        return {{}, {},
                textOf(event.value(QLatin1String("error")).toObject(), "message")
                    .value_or(QStringLiteral("Gemini couldn't finish the request."))};
    }
    return {};
}
