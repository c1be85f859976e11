#pragma once

#include "Editor/Core/EditorFormatState.h"
#include "Editor/Core/ResearchKind.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// The one way into the editor page, as the model and every feature see it. The web-view
// implementation lives beside this folder; tests drive the model through a fake page.
//
// Every operation waits until the page has announced itself ready, never fails towards its caller
// (a failed script is logged and yields the default result) and resolves on the main thread.
class EditorBridge {
public:
    virtual ~EditorBridge() = default;

    // Evaluates `script` in the page with `arguments` bound as named variables; resolves to the
    // script's value (awaited when it is a promise), or an invalid QVariant on failure or no value.
    virtual QFuture<QVariant> call(const QString &script, const QVariantMap &arguments = {}) = 0;
    virtual bool isReady() const = 0;
    // Makes the view take the keyboard focus (where it can), then tells the page.
    virtual QFuture<void> focus();

    // Callbacks, set once by the model. An unset callback is skipped.
    std::function<void(const QString &markdown)> onChange;
    std::function<void(const EditorFormatState &)> onState;
    std::function<void()> onTyping;
    std::function<void()> onParagraphEnd;
    std::function<void()> onBlur;
    std::function<void(const QString &href)> onOpenLink;
    std::function<void(const QString &chipID)> onCalendar;
    std::function<void(std::optional<ResearchKind>)> onResearch;
    std::function<void()> onEditLink;
    std::function<std::optional<QString>(const QByteArray &data, const QString &name, const QString &mime)>
        onAttachmentData;
    std::function<std::optional<QString>(const QString &file)> onAttachmentFile;
    std::function<void()> onRecovered;

    EditorFormatState formatState;
    bool isReadOnly() const { return m_readOnly; }
    QFuture<void> setReadOnly(bool readOnly);

    // The page's operations.
    QFuture<void> insertMarkdown(const QString &md);
    QFuture<void> appendMarkdown(const QString &md);
    QFuture<void> appendLink(const QString &prefix, const QString &text, const QString &href);
    QFuture<void> insertLink(const QString &text, const QString &href);
    QFuture<void> insertImage(const QString &src, const QString &alt);
    QFuture<void> setLink(const QString &href);
    QFuture<void> exec(const QString &command);
    QFuture<QString> selectionText();
    QFuture<int> reveal(const QString &text);
    QFuture<void> setTheme(const QVariantMap &colours);
    QFuture<void> setPlaceholder(const QString &text, int room);
    QFuture<int> find(const QString &query, bool caseSensitive);
    QFuture<int> findNext();
    QFuture<int> findPrevious();
    struct FindStatus {
        int count = 0;
        int current = -1;
        bool operator==(const FindStatus &) const = default;
    };
    QFuture<FindStatus> findStatus();
    QFuture<int> replaceCurrent(const QString &replacement);
    QFuture<int> replaceAll(const QString &replacement);
    QFuture<void> flush();
    QFuture<void> setContent(const QString &md, const QString &base, bool fresh, bool undoable);
    QFuture<void> setFontScale(double scale);
    QFuture<void> setCalendarMarks(const QVariantList &marks);
    QFuture<void> clearFind();
    QFuture<void> setBase(const QString &base);

    // The page's results, read the forgiving way: a wrong kind of value gives the default.
    static int intResult(const QVariant &value);
    static QString stringResult(const QVariant &value);
    static FindStatus findStatusResult(const QVariant &value);

protected:
    // Records the flag without telling the page, for an implementation that tells it its own way.
    void storeReadOnly(bool readOnly) { m_readOnly = readOnly; }

private:
    QFuture<void> send(const QString &script, const QVariantMap &arguments = {});
    bool m_readOnly = false;
};
