/*
 * Finds object boundaries by walking the fed text once with a small state machine, and parses JSON
 * only when items were already taken out of the object. `append` merely queues text; `takeObjects`
 * passes the queue to `scan`, whose depth, string and key state lives in members, so a piece may
 * end anywhere, even between a backslash and the character it escapes. Each closed object goes
 * through `rest`, which decides what is left to return. The private methods take no lock and rely
 * on the caller holding `m_lock`.
 */
#include "Advice/JSONObjectStream.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

JSONObjectStream::JSONObjectStream(Unwrap unwrap, QSet<QString> early) : m_unwrap(std::move(unwrap)), m_early(std::move(early))
{
}

void JSONObjectStream::append(QStringView piece)
{
    const QMutexLocker locker(&m_lock);
    m_pending += piece;
}

QStringList JSONObjectStream::takeObjects(const std::optional<QString> &finalText)
{
    const QMutexLocker locker(&m_lock);
    // The final text replaces the queue from the scanned offset on, since it holds the queued
    // units too. With 100 units scanned, 20 queued and a final text of 150, the queue becomes the
    // 50 units from offset 100; at 120 or fewer it stays as fed.
    if (finalText && m_scanned + m_pending.size() < finalText->size())
        m_pending = finalText->mid(m_scanned);
    QStringList out;
    if (!m_pending.isEmpty())
        scan(out);
    return out;
}

void JSONObjectStream::reset()
{
    const QMutexLocker locker(&m_lock);
    m_pending.clear();
    // Must go back to zero with the rest, because `takeObjects` uses it as the offset into the new
    // answer's final text.
    m_scanned = 0;
    m_current.clear();
    m_depth = 0;
    m_inString = false;
    m_escaped = false;
    m_brackets = 0;
    m_lastString.clear();
    m_stringStart = 0;
    m_key.reset();
    m_listKey.reset();
    m_itemStart.reset();
    m_valueStart.reset();
    m_unwrapped.clear();
}

qsizetype JSONObjectStream::scanned() const
{
    const QMutexLocker locker(&m_lock);
    return m_scanned;
}

// The open object and the new text are scanned in one buffer, so that each unit is looked at once and an
// object's text is copied only when it closes.
void JSONObjectStream::scan(QStringList &out)
{
    // Both texts keep their capacity between pieces: a long answer arrives in thousands of small pieces.
    QString &buffer = m_current;
    const qsizetype from = buffer.size();
    qsizetype start = m_depth > 0 ? 0 : -1;
    buffer += m_pending;
    m_scanned += m_pending.size();
    m_pending.resize(0);
    // Taken only after the append, which may move the storage; the loop leaves the buffer
    // unchanged, so views into it stay valid.
    const QChar *text = buffer.constData();
    const qsizetype size = buffer.size();
    const auto view = [&](qsizetype a, qsizetype b) { return QStringView(text + a, b - a); };

    for (qsizetype i = from; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (m_depth == 0) {
            if (c != u'{')
                continue;
            start = i;
            m_depth = 1;
            m_brackets = 0;
            m_key.reset();
            m_listKey.reset();
            m_unwrapped.clear();
            continue;
        }
        if (m_inString) {
            if (m_escaped) {
                m_escaped = false;
            } else if (c == u'\\') {
                m_escaped = true;
            } else if (c == u'"') {
                m_inString = false;
                if (m_depth == 1 && m_brackets == 0) {
                    m_lastString = view(m_stringStart, i).toString();
                    // With "title" in `early`, {"title":"Hi", gives {"title":"Hi"} here. The
                    // string keeps its escapes as written, and this does not take it out of the
                    // final object.
                    if (m_key && m_valueStart && m_early.contains(*m_key)) {
                        out.append(u"{\""_s + *m_key + u"\":"_s + view(*m_valueStart, i + 1) + u'}');
                        m_key.reset();
                        m_valueStart.reset();
                    }
                }
            }
            continue;
        }
        switch (c) {
        case u'"':
            m_inString = true;
            if (m_depth == 1 && m_brackets == 0) {
                m_stringStart = i + 1;
                if (m_key && !m_valueStart)
                    m_valueStart = i;
            }
            break;
        case u':':
            if (m_depth == 1 && m_brackets == 0) {
                m_key = m_lastString;
                m_valueStart.reset();
            }
            break;
        case u',':
            if (m_depth == 1 && m_brackets == 0) {
                m_key.reset();
                m_valueStart.reset();
            }
            break;
        case u'[':
            if (m_depth == 1 && ++m_brackets == 1 && m_key && m_unwrap.contains(*m_key))
                m_listKey = m_key;
            break;
        case u']':
            if (m_depth == 1 && --m_brackets == 0) {
                m_listKey.reset();
                m_key.reset();
            }
            break;
        case u'{':
            // Only an object directly in the list is an item: depth 2 with one bracket open. In
            // {"a":[[{}]]} two are open, so nothing is handed out.
            if (++m_depth == 2 && m_brackets == 1 && m_listKey)
                m_itemStart = i;
            break;
        case u'}':
            --m_depth;
            if (m_depth == 1 && m_listKey && m_itemStart) {
                const QStringView item = view(*m_itemStart, i + 1);
                const std::optional<QString> wrapper = m_unwrap.value(*m_listKey);
                // With "findings" unwrapped under "finding", the item {"x":1} goes out as
                // {"finding":{"x":1}}.
                out.append(wrapper ? u"{\""_s + *wrapper + u"\":"_s + item + u'}' : item.toString());
                m_unwrapped.insert(*m_listKey);
                m_itemStart.reset();
            } else if (m_depth == 0) {
                out.append(rest(view(start, i + 1)));
                start = -1;
            }
            break;
        default:
            break;
        }
    }

    if (m_depth == 0) {
        buffer.resize(0);
        return;
    }
    // Positions are kept from the object's "{", which now starts the text kept.
    buffer.remove(0, start);
    m_stringStart -= start;
    if (m_itemStart)
        *m_itemStart -= start;
    if (m_valueStart)
        *m_valueStart -= start;
}

QString JSONObjectStream::rest(QStringView object) const
{
    if (m_unwrapped.isEmpty())
        return object.toString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(object.toUtf8(), &error);
    // Items are already out by now, so an object that cannot be parsed gives the marker alone; its
    // full text would repeat them.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return u"{\"_streamed\":true}"_s;
    QJsonObject remaining = doc.object();
    for (const QString &key : m_unwrapped)
        remaining.remove(key);
    remaining.insert(u"_streamed"_s, true);
    // Written anew, so compact and with its keys sorted, unlike the verbatim text returned when
    // nothing was unwrapped.
    return QString::fromUtf8(QJsonDocument(remaining).toJson(QJsonDocument::Compact));
}
