#pragma once

#include "Editor/Core/EditorBridge.h"
#include "Editor/EditorScriptHost.h"
#include "Platform/Clock.h"

#include <QDateTime>
#include <QFuture>
#include <QPromise>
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
class EditorController : public EditorBridge {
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

    // The one web view (null when a host was injected). The editor column reparents it as it likes;
    // the controller deletes it at the end unless someone else already did.
    EditorWebView *webView() const;
    EditorSchemeHandler *schemeHandler() const { return m_schemeHandler; }

    bool isReady() const override { return m_isReady; }
    // Made on first use, so a session that never prints a PDF never starts a second page.
    PDFRenderer *pdfRenderer() override;
    bool isRecovering() const { return m_recovering; }

    // A sentence for the status line, e.g. when the page keeps crashing and its reload is held back.
    std::function<void(const QString &sentence)> onStatus;

    // Finishes when the page has said "ready" (at once while it is ready). No time-out.
    QFuture<void> waitUntilReady();
    // Waits until ready, then evaluates script with the named arguments; gives nothing on failure.
    QFuture<QVariant> call(const QString &script, const QVariantMap &args = {}) override;

    // Typing waits in the view while the page's body is on its way to the keyboard, too.
    QFuture<void> focus() override;
    void holdTyping() override;
    void releaseTyping() override;
    void takeKeyboard() override;
    QFuture<void> placeCaret(double x, double y);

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
    void storeHandedOverData(const QVariantMap &message, bool isImage);
    void insertDroppedFiles(QStringList paths, int index);
    void reloadPage();
    void openLinkWithKeysSinceClick(const QString &href);
    // The view holds typing while a load or a move of the keyboard into the page is under way.
    void followTypingHolds();

    Clock *m_clock = nullptr;
    EditorSchemeHandler *m_schemeHandler = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    QPointer<EditorWebView> m_webView;
    EditorScriptHost *m_host = nullptr;
    std::unique_ptr<EditorScriptHost> m_ownedHost;

    bool m_isReady = false;
    PDFRenderer *m_pdfRenderer = nullptr;
    std::vector<std::function<void()>> m_readyWaiters;
    bool m_recovering = false;
    int m_typingHolds = 0;
    int m_focusesUnderWay = 0;
    // Flushes and asks for a link's kept keys not yet answered: the end of the page's process answers them.
    std::vector<std::shared_ptr<QPromise<QVariant>>> m_waitingFlushes;

    // Crash back-off: how many ends of the content process came in a row, and the held-back reload.
    int m_crashStreak = 0;
    std::optional<QDateTime> m_readySince;
    ScheduledCall m_reload;
};
