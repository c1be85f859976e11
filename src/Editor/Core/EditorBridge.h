#pragma once

#include "Editor/Core/EditorFormatState.h"
#include "Editor/Core/ResearchKind.h"

#include <QByteArray>
#include <QFuture>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

struct EditorScript;

// The one way into the editor page, as every feature sees it. The web-view implementation lives beside
// this folder; tests drive the feature objects through a fake page.
//
// Every operation waits until the page has announced itself ready, never fails towards its caller
// (a failed script is logged and yields the default result) and resolves on the main thread. What the
// page reports arrives as signals on the main thread, so any feature may listen to the page directly.
class PDFRenderer;

class EditorBridge : public QObject {
    Q_OBJECT
public:
    explicit EditorBridge(QObject *parent = nullptr) : QObject(parent) {}
    ~EditorBridge() override = default;

    // Evaluates `script` in the page with `arguments` bound as named variables; resolves to the
    // script's value (awaited when it is a promise), or an invalid QVariant on failure or no value.
    virtual QFuture<QVariant> call(const QString &script, const QVariantMap &arguments = {}) = 0;
    // Calls one of the page's operations, as made by Editor/Core/EditorProtocol.h (generated from the
    // page's protocol.json): `invoke(EditorOperations::reveal(text))`.
    QFuture<QVariant> invoke(const EditorScript &operation);
    virtual bool isReady() const = 0;
    // Makes the view take the keyboard focus (where it can), then tells the page.
    virtual QFuture<void> focus();
    // Typing that reaches the view between holdTyping() and its releaseTyping() (a page's content on its
    // way) waits, and goes to the page in order once no hold is left; a pair per load, nested freely.
    // Nothing where no view takes keys.
    virtual void holdTyping() {}
    virtual void releaseTyping() {}
    // Gives the view the keyboard at once and tells the page nothing; held typing then reaches it.
    virtual void takeKeyboard() {}
    // The web engine's printer of exports' documents; null where no web engine runs (tests, previews).
    virtual PDFRenderer *pdfRenderer() { return nullptr; }

    // The page's requests that need an answer (the link to put into the page), installed once by the
    // editor session; unset, the attachment is refused.
    std::function<std::optional<QString>(const QByteArray &data, const QString &name, const QString &mime)>
        onAttachmentData;
    std::function<std::optional<QString>(const QString &file)> onAttachmentFile;

    // Whether a feature listens for research requests (the context menu offers research only then).
    bool offersResearch() const { return isSignalConnected(QMetaMethod::fromSignal(&EditorBridge::researchRequested)); }

    // The newest version of the page's text heard of. The page counts one for every change of its text
    // (typing, an insertion, a text set); each "change" carries the version it was posted at, and
    // setContent answers with the version of the text it set. A call about what the user saw in the page
    // (replaceCurrent) passes it, so that the page drops the call when that text has changed since.
    // 0 before the page told any, and again once the page has loaded anew (it counts from 0 again).
    int documentVersion() const { return m_documentVersion; }

    // The last state the page reported; formatStateChanged() tells of a different one.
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
    // Replaces the current match as it was at documentVersion(); nothing when it changed since.
    QFuture<int> replaceCurrent(const QString &replacement);
    QFuture<int> replaceAll(const QString &replacement);
    QFuture<void> flush();
    // Resolves to the version of the text set (0 when the page did not say).
    QFuture<int> setContent(const QString &md, const QString &base, bool fresh, bool undoable);
    // The open page's file changed elsewhere: `md` replaces the page's text (only the stretch that differs,
    // so the caret stays in place, and no undo step) while the page still holds the text of version `over`.
    // Resolves to the version of the text set, or 0 when typing made since was kept instead (the page
    // posts it as a change first) or the page did not answer.
    QFuture<int> followText(const QString &md, int over);
    QFuture<void> setFontScale(double scale);
    QFuture<void> setCalendarMarks(const QVariantList &marks);
    QFuture<void> clearFind();
    QFuture<void> setBase(const QString &base);

    // The page's results, read the forgiving way: a wrong kind of value gives the default.
    static int intResult(const QVariant &value);
    static QString stringResult(const QVariant &value);
    static FindStatus findStatusResult(const QVariant &value);

Q_SIGNALS:
    // The page's whole body after an edit, and the version of the text it is.
    void changed(const QString &markdown, int version);
    void formatStateChanged(const EditorFormatState &state);
    void typing();
    void paragraphEnded();
    void blurred();
    void linkActivated(const QString &href);
    void calendarChipActivated(const QString &chipID);
    // The context menu's research entries; no kind means "let research guess".
    void researchRequested(std::optional<ResearchKind> kind);
    void editLinkRequested();
    // The page came back after its process ended and needs its content again.
    void recovered();

protected:
    // Records the flag without telling the page, for an implementation that tells it its own way.
    void storeReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // The page's "change": its version heard, then told with it (one that is no number is told as the
    // version heard so far).
    void reportChange(const QString &markdown, const QVariant &version);
    // The page has loaded anew and counts its versions from 0 again.
    void forgetVersions() { m_documentVersion = 0; }

private:
    QFuture<void> send(const EditorScript &operation);
    // An answer that is the version of a text set, heard.
    QFuture<int> versionAnswer(QFuture<QVariant> answer);
    void hearVersion(int version);
    bool m_readOnly = false;
    int m_documentVersion = 0;
};
