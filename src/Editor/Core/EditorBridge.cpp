#include "Editor/Core/EditorBridge.h"

#include "Editor/Core/EditorValues.h"

int EditorBridge::intResult(const QVariant &value) { return EditorValues::integer(value); }

QString EditorBridge::stringResult(const QVariant &value)
{
    return EditorValues::isString(value) ? value.toString() : QString();
}

EditorBridge::FindStatus EditorBridge::findStatusResult(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap m = value.toMap();
    return {EditorValues::integer(m.value(QStringLiteral("count")), 0),
            EditorValues::integer(m.value(QStringLiteral("current")), -1)};
}

QFuture<void> EditorBridge::send(const QString &script, const QVariantMap &arguments)
{
    return call(script, arguments).then([](const QVariant &) {});
}

QFuture<void> EditorBridge::focus() { return send(QStringLiteral("window.velt.focus()")); }

QFuture<void> EditorBridge::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    return send(QStringLiteral("window.velt.setReadOnly(flag)"), {{QStringLiteral("flag"), readOnly}});
}

QFuture<void> EditorBridge::insertMarkdown(const QString &md)
{
    return send(QStringLiteral("window.velt.insertMarkdown(md)"), {{QStringLiteral("md"), md}});
}

QFuture<void> EditorBridge::appendMarkdown(const QString &md)
{
    return send(QStringLiteral("window.velt.appendMarkdown(md)"), {{QStringLiteral("md"), md}});
}

QFuture<void> EditorBridge::appendLink(const QString &prefix, const QString &text, const QString &href)
{
    return send(QStringLiteral("window.velt.appendLink(p, t, h)"),
                {{QStringLiteral("p"), prefix}, {QStringLiteral("t"), text}, {QStringLiteral("h"), href}});
}

QFuture<void> EditorBridge::insertLink(const QString &text, const QString &href)
{
    return send(QStringLiteral("window.velt.insertLink(text, href)"),
                {{QStringLiteral("text"), text}, {QStringLiteral("href"), href}});
}

QFuture<void> EditorBridge::insertImage(const QString &src, const QString &alt)
{
    return send(QStringLiteral("window.velt.insertImage(src, alt)"),
                {{QStringLiteral("src"), src}, {QStringLiteral("alt"), alt}});
}

QFuture<void> EditorBridge::setLink(const QString &href)
{
    return send(QStringLiteral("window.velt.setLink(href)"), {{QStringLiteral("href"), href}});
}

QFuture<void> EditorBridge::exec(const QString &command)
{
    return send(QStringLiteral("window.velt.exec(name)"), {{QStringLiteral("name"), command}});
}

QFuture<QString> EditorBridge::selectionText()
{
    return call(QStringLiteral("window.velt.selectionText()")).then(&EditorBridge::stringResult);
}

QFuture<int> EditorBridge::reveal(const QString &text)
{
    return call(QStringLiteral("window.velt.reveal(t)"), {{QStringLiteral("t"), text}}).then(&EditorBridge::intResult);
}

QFuture<void> EditorBridge::setTheme(const QVariantMap &colours)
{
    return send(QStringLiteral("window.velt.setTheme(v)"), {{QStringLiteral("v"), colours}});
}

QFuture<void> EditorBridge::setPlaceholder(const QString &text, int room)
{
    return send(QStringLiteral("window.velt.setPlaceholder(t, r)"),
                {{QStringLiteral("t"), text}, {QStringLiteral("r"), room}});
}

QFuture<int> EditorBridge::find(const QString &query, bool caseSensitive)
{
    return call(QStringLiteral("window.velt.find(q, cs)"), {{QStringLiteral("q"), query}, {QStringLiteral("cs"), caseSensitive}})
        .then(&EditorBridge::intResult);
}

QFuture<int> EditorBridge::findNext()
{
    return call(QStringLiteral("window.velt.findNext()")).then(&EditorBridge::intResult);
}

QFuture<int> EditorBridge::findPrevious()
{
    return call(QStringLiteral("window.velt.findPrevious()")).then(&EditorBridge::intResult);
}

QFuture<EditorBridge::FindStatus> EditorBridge::findStatus()
{
    return call(QStringLiteral("window.velt.findStatus()")).then(&EditorBridge::findStatusResult);
}

QFuture<int> EditorBridge::replaceCurrent(const QString &replacement)
{
    return call(QStringLiteral("window.velt.replaceCurrent(r)"), {{QStringLiteral("r"), replacement}})
        .then(&EditorBridge::intResult);
}

QFuture<int> EditorBridge::replaceAll(const QString &replacement)
{
    return call(QStringLiteral("window.velt.replaceAll(r)"), {{QStringLiteral("r"), replacement}})
        .then(&EditorBridge::intResult);
}

QFuture<void> EditorBridge::flush() { return send(QStringLiteral("window.velt.flush()")); }

QFuture<void> EditorBridge::setContent(const QString &md, const QString &base, bool fresh, bool undoable)
{
    return send(QStringLiteral("window.velt.setContent(md, base, fresh, undoable)"),
                {{QStringLiteral("md"), md},
                 {QStringLiteral("base"), base},
                 {QStringLiteral("fresh"), fresh},
                 {QStringLiteral("undoable"), undoable}});
}

QFuture<void> EditorBridge::setFontScale(double scale)
{
    return send(QStringLiteral("window.velt.setFontScale(s)"), {{QStringLiteral("s"), scale}});
}

QFuture<void> EditorBridge::setCalendarMarks(const QVariantList &marks)
{
    return send(QStringLiteral("window.velt.setCalendarMarks(m)"), {{QStringLiteral("m"), marks}});
}

QFuture<void> EditorBridge::clearFind() { return send(QStringLiteral("window.velt.clearFind()")); }

QFuture<void> EditorBridge::setBase(const QString &base)
{
    return send(QStringLiteral("document.querySelector('base').href = b"), {{QStringLiteral("b"), base}});
}
