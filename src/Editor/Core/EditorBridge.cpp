/*
 * Gives features typed calls into the editor page and turns its loosely typed answers into plain
 * values. Each operation is built as a script with arguments and passes through invoke() to the
 * virtual call(), which the implementation supplies; a continuation then reads the answer or drops
 * it. Alongside, the bridge tracks the newest text version, fed by change messages and by
 * setContent()'s answers, and replaceCurrent() sends it back to the page.
 */
#include "Editor/Core/EditorBridge.h"

#include "Editor/Core/EditorProtocol.h"
#include "Editor/Core/EditorValues.h"

#include <QPointer>

#include <algorithm>

int EditorBridge::intResult(const QVariant &value) { return EditorValues::integer(value); }

QString EditorBridge::stringResult(const QVariant &value)
{
    // The type is checked first because toString() would also turn a number or a Boolean into
    // text.
    return EditorValues::isString(value) ? value.toString() : QString();
}

EditorBridge::FindStatus EditorBridge::findStatusResult(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap m = value.toMap();
    // Each field falls back by itself: a map with a count of 3 and no "current" gives 3 and -1,
    // the same -1 that a default FindStatus holds.
    return {EditorValues::integer(m.value(QStringLiteral("count")), 0),
            EditorValues::integer(m.value(QStringLiteral("current")), -1)};
}

// The version only moves up between page loads: after 7, a late 5 leaves it at 7. forgetVersions()
// has to set it back to 0 when the page loads anew, or the new page's low numbers would be
// ignored.
void EditorBridge::hearVersion(int version)
{
    // Answers and messages travel apart: one heard late may be older than one heard already.
    m_documentVersion = std::max(m_documentVersion, version);
}

void EditorBridge::reportChange(const QString &markdown, const QVariant &version)
{
    // The signal carries the change's own version even when a newer one is known, so a listener
    // can tell that the text is old. The version is recorded before the signal, so a slot reading
    // documentVersion() finds it up to date.
    const auto number = EditorValues::number(version);
    const int own = number ? int(*number) : m_documentVersion;
    hearVersion(own);
    Q_EMIT changed(markdown, own);
}

QFuture<QVariant> EditorBridge::invoke(const EditorScript &operation)
{
    return call(operation.script, operation.arguments);
}

// Drops the answer's value but not its timing: the future still finishes only once the page's
// answer is in.
QFuture<void> EditorBridge::send(const EditorScript &operation)
{
    return invoke(operation).then([](const QVariant &) {});
}

QFuture<void> EditorBridge::focus() { return send(EditorOperations::focus()); }

QFuture<void> EditorBridge::setReadOnly(bool readOnly)
{
    // Recorded before the page is told, so isReadOnly() gives the new value at once, even while
    // the call still waits for the page.
    m_readOnly = readOnly;
    return send(EditorOperations::setReadOnly(readOnly));
}

QFuture<void> EditorBridge::insertMarkdown(const QString &md) { return send(EditorOperations::insertMarkdown(md)); }

QFuture<void> EditorBridge::appendMarkdown(const QString &md) { return send(EditorOperations::appendMarkdown(md)); }

QFuture<void> EditorBridge::appendLink(const QString &prefix, const QString &text, const QString &href)
{
    return send(EditorOperations::appendLink(prefix, text, href));
}

QFuture<void> EditorBridge::insertLink(const QString &text, const QString &href)
{
    return send(EditorOperations::insertLink(text, href));
}

QFuture<void> EditorBridge::insertImage(const QString &src, const QString &alt)
{
    return send(EditorOperations::insertImage(src, alt));
}

QFuture<void> EditorBridge::setLink(const QString &href) { return send(EditorOperations::setLink(href)); }

QFuture<void> EditorBridge::exec(const QString &command) { return send(EditorOperations::exec(command)); }

QFuture<QString> EditorBridge::selectionText()
{
    return invoke(EditorOperations::selectionText()).then(&EditorBridge::stringResult);
}

QFuture<int> EditorBridge::reveal(const QString &text)
{
    return invoke(EditorOperations::reveal(text)).then(&EditorBridge::intResult);
}

QFuture<void> EditorBridge::setTheme(const QVariantMap &colours) { return send(EditorOperations::setTheme(colours)); }

QFuture<void> EditorBridge::setPlaceholder(const QString &text, int room)
{
    return send(EditorOperations::setPlaceholder(text, room));
}

QFuture<int> EditorBridge::find(const QString &query, bool caseSensitive)
{
    return invoke(EditorOperations::find(query, caseSensitive)).then(&EditorBridge::intResult);
}

QFuture<int> EditorBridge::findNext() { return invoke(EditorOperations::findNext()).then(&EditorBridge::intResult); }

QFuture<int> EditorBridge::findPrevious()
{
    return invoke(EditorOperations::findPrevious()).then(&EditorBridge::intResult);
}

QFuture<EditorBridge::FindStatus> EditorBridge::findStatus()
{
    return invoke(EditorOperations::findStatus()).then(&EditorBridge::findStatusResult);
}

QFuture<int> EditorBridge::replaceCurrent(const QString &replacement)
{
    // The version is read now, when the user asks, and travels with the call. If the page has
    // moved from 7 to 8 by the time it runs, the 7 lets it see that the match is out of date.
    return invoke(EditorOperations::replaceCurrent(replacement, m_documentVersion)).then(&EditorBridge::intResult);
}

QFuture<int> EditorBridge::replaceAll(const QString &replacement)
{
    return invoke(EditorOperations::replaceAll(replacement)).then(&EditorBridge::intResult);
}

QFuture<void> EditorBridge::flush() { return send(EditorOperations::flush()); }

QFuture<int> EditorBridge::setContent(const QString &md, const QString &base, bool fresh, bool undoable)
{
    // The answer may come after the bridge is gone. The weak pointer then skips the recording,
    // while the caller still gets the version.
    QPointer<EditorBridge> self(this);
    return invoke(EditorOperations::setContent(md, base, fresh, undoable)).then([self](const QVariant &answer) {
        // An answer that is no number reads as 0, which hearVersion() ignores, as the version
        // never falls below 0 there.
        const int version = EditorValues::integer(answer);
        if (self)
            self->hearVersion(version);
        return version;
    });
}

QFuture<void> EditorBridge::setFontScale(double scale) { return send(EditorOperations::setFontScale(scale)); }

QFuture<void> EditorBridge::setCalendarMarks(const QVariantList &marks)
{
    return send(EditorOperations::setCalendarMarks(marks));
}

QFuture<void> EditorBridge::clearFind() { return send(EditorOperations::clearFind()); }

QFuture<void> EditorBridge::setBase(const QString &base) { return send(EditorOperations::setBase(base)); }
