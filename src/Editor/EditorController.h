#pragma once

#include "Editor/EditorFormatState.h"
#include "Editor/EditorScriptHost.h"
#include "Editor/ResearchKind.h"
#include "Platform/Clock.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class EditorSchemeHandler;
class EditorWebView;
class QWebEngineProfile;

// The one host of the web-based page editor: owns the web view, is the only way into the page (bridge
// calls) and turns the page's messages into callbacks. Everything runs on the main thread.
//
// Bridge calls wait until the page has said "ready" and never fail towards their caller: a failing script
// is logged and the call yields its default result.
class EditorController : public QObject {
    Q_OBJECT
public:
    // Registers the "velt" URL scheme and sets what the web engine needs of the application.
    // Must run before the QApplication object exists.
    static void registerScheme();

    explicit EditorController(const QString &libraryRoot, bool readOnly = false, QObject *parent = nullptr);

    // What tests and previews may replace: the folder of the editor page's files, the clock for delays
    // and stamps, and the host the scripts run in (then no web view is made).
    struct Seams {
        QString editorResources;
        Clock *clock = nullptr;
        std::unique_ptr<EditorScriptHost> host;
    };
    EditorController(const QString &libraryRoot, bool readOnly, Seams seams, QObject *parent = nullptr);
    ~EditorController() override;

    struct FindStatus {
        int count = 0;
        int current = -1;
        bool operator==(const FindStatus &) const = default;
    };

    // The one web view (null when a host was injected). The editor column reparents it as it likes;
    // the controller deletes it at the end unless someone else already did.
    EditorWebView *webView() const;
    EditorSchemeHandler *schemeHandler() const { return m_schemeHandler; }

    bool isReady() const { return m_isReady; }
    bool isReadOnly() const { return m_isReadOnly; }
    bool isRecovering() const { return m_recovering; }
    const EditorFormatState &formatState() const { return m_formatState; }

    // Callbacks the application model sets once; an unset one is skipped.
    std::function<void(const QString &markdown)> onChange;
    std::function<void(const EditorFormatState &)> onState;
    std::function<void()> onTyping;
    std::function<void()> onParagraphEnd;
    std::function<void()> onBlur;
    std::function<void(const QString &href)> onOpenLink;
    std::function<void(const QString &id)> onCalendar;
    std::function<void(std::optional<ResearchKind>)> onResearch;
    std::function<void()> onEditLink;
    // Stores bytes as an attachment of the open page; returns the reference to insert, or nothing.
    std::function<std::optional<QString>(const QByteArray &data, const QString &name, const QString &mime)>
        onAttachmentData;
    // Copies a file into the open page's attachments; returns the reference to insert, or nothing.
    std::function<std::optional<QString>(const QString &path)> onAttachmentFile;
    std::function<void()> onRecovered;
    // A sentence for the status line, e.g. when the page keeps crashing and its reload is held back.
    std::function<void(const QString &sentence)> onStatus;

    // Finishes when the page has said "ready" (at once while it is ready). No time-out.
    QFuture<void> waitUntilReady();
    // Waits until ready, then evaluates script with the named arguments; gives nothing on failure.
    QFuture<QVariant> call(const QString &script, const QVariantMap &args = {});

    // Bridge operations.
    QFuture<void> insertMarkdown(const QString &md);
    QFuture<void> appendMarkdown(const QString &md);
    QFuture<void> appendLink(const QString &prefix, const QString &text, const QString &href);
    QFuture<void> insertLink(const QString &text, const QString &href);
    QFuture<void> insertImage(const QString &src, const QString &alt);
    QFuture<void> setLink(const QString &href);
    QFuture<void> exec(const QString &name);
    QFuture<QString> selectionText();
    QFuture<int> reveal(const QString &text);
    QFuture<void> focus();
    QFuture<void> setTheme(const QVariantMap &variables);
    QFuture<void> setPlaceholder(const QString &text, int room);
    QFuture<int> find(const QString &query, bool caseSensitive);
    QFuture<int> findNext();
    QFuture<int> findPrevious();
    QFuture<FindStatus> findStatus();
    QFuture<int> replaceCurrent(const QString &replacement);
    QFuture<int> replaceAll(const QString &replacement);
    QFuture<void> placeCaret(double x, double y);
    // Stores the flag first, then tells the page.
    QFuture<void> setReadOnly(bool readOnly);

    // Conversions of what a call returned.
    static int intResult(const QVariant &v);
    static QString stringResult(const QVariant &v);
    static FindStatus findStatusResult(const QVariant &v);

    // One message posted by the page to "velt".
    void handleMessage(const QVariantMap &message);
    // The page's web content process ended: reload, holding back when it keeps ending.
    void contentProcessEnded();
    // Whether the web view may navigate to url; a refused link the user activated is opened instead.
    bool decideNavigation(const QUrl &url, bool userActivatedLink, bool isMainFrame = false);

    // Pasted image bytes: stored as an attachment and inserted as an image. False when not taken.
    bool handlePastedImage(const QByteArray &data, const QString &ext);
    // Files dropped at point (view coordinates, origin top left): caret placed there, each file inserted.
    bool handleDroppedFiles(const QStringList &paths, QPointF point);

    // "yyyy-MM-dd 'at' HH.mm.ss" of a local time, for names of pasted data.
    static QString stamp(const QDateTime &at = QDateTime::currentDateTime());
    static bool isImageExtension(const QString &ext);
    // The reload delay after the n-th end of the content process in a row (n counted from 1).
    static std::chrono::milliseconds reloadDelay(int streak);

    static QUrl editorPageURL();

private:
    void setUp(const QString &libraryRoot, bool readOnly, Seams seams);
    void whenReady(std::function<void()> run);
    void evaluateNow(const QString &script, const QVariantMap &args, std::function<void(const QVariant &)> done);
    QFuture<void> callVoid(const QString &script, const QVariantMap &args = {});
    QFuture<int> callInt(const QString &script, const QVariantMap &args = {});
    void storeHandedOverData(const QVariantMap &message, bool isImage);
    void insertDroppedFiles(QStringList paths, int index);
    void reloadPage();

    Clock *m_clock = nullptr;
    EditorSchemeHandler *m_schemeHandler = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    QPointer<EditorWebView> m_webView;
    EditorScriptHost *m_host = nullptr;
    std::unique_ptr<EditorScriptHost> m_ownedHost;

    bool m_isReady = false;
    std::vector<std::function<void()>> m_readyWaiters;
    EditorFormatState m_formatState;
    bool m_isReadOnly = false;
    bool m_recovering = false;

    // Crash back-off: how many ends of the content process came in a row, and the held-back reload.
    int m_crashStreak = 0;
    std::optional<QDateTime> m_readySince;
    ScheduledCall m_reload;
};
