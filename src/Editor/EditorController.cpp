#include "Editor/EditorController.h"

#include "Editor/EditorLog.h"
#include "Editor/EditorPage.h"
#include "Editor/EditorSchemeHandler.h"
#include "Editor/EditorScriptHost.h"
#include "Editor/Core/EditorProtocol.h"
#include "Editor/Core/EditorValues.h"
#include "Editor/EditorWebView.h"
#include "Editor/WebPDFRenderer.h"
#include "Editor/Core/ChildPDFRenderer.h"
#include "Editor/ImageExtensions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QPromise>
#include <QScopeGuard>
#include <QStyleHints>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <algorithm>
#include <utility>

using namespace std::chrono_literals;

namespace {

// A page that stayed up this long before its process ended counts as healthy: its next reload is at once.
constexpr auto kStableAfter = 30s;
constexpr auto kLongestReloadDelay = 30s;

QString scriptLogLine(const QString &script, const QString &error)
{
    return QStringLiteral("Velt editor call failed: ") + script.left(60) + QStringLiteral(" — ") + error;
}

} // namespace

void EditorController::registerScheme()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(QByteArrayLiteral("velt"));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so the page gets the APIs of a secure context; CORS-enabled, so module scripts and fetch work
    // on it. Not allowed local access: a page's text must not reach the user's files through "file:".
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    // The web engine shares GL contexts with the widgets; this must be set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
}

QUrl EditorController::editorPageURL()
{
    return QUrl(QStringLiteral("velt://app/editor.html"));
}

EditorController::EditorController(const QString &libraryRoot, bool readOnly, QObject *parent)
    : EditorController(libraryRoot, readOnly, Seams{}, parent)
{
}

EditorController::EditorController(const QString &libraryRoot, bool readOnly, Seams seams, QObject *parent)
    : EditorBridge(parent)
{
    setUp(libraryRoot, readOnly, std::move(seams));
}

EditorWebView *EditorController::webView() const
{
    return m_webView.data();
}

EditorController::~EditorController()
{
    // The page must go before its profile, and the view may already be gone with a container.
    delete m_webView.data();
    delete m_profile;
}

void EditorController::setUp(const QString &libraryRoot, bool readOnly, Seams seams)
{
    m_clock = seams.clock ? seams.clock : &Clock::system();
    m_schemeHandler = new EditorSchemeHandler(libraryRoot, seams.editorResources, this);

    if (seams.host) {
        m_ownedHost = std::move(seams.host);
        m_host = m_ownedHost.get();
        m_host->loadPage(editorPageURL());
    } else {
        // Off the record: nothing the page stores, caches or sets as a cookie outlives the process.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
        m_profile->installUrlSchemeHandler(QByteArrayLiteral("velt"), m_schemeHandler);

        // The page's caret holds still. The web engine takes the caret's pace from the desktop once, as it
        // makes the page, and under software drawing hands each frame to the window as one picture of the
        // whole view: a blinking caret redrew all of it twice a second, some per cent of a processor while
        // nothing happened. Everything else keeps the desktop's pace.
        const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        const auto desktopPace = qScopeGuard([flashTime] { QGuiApplication::styleHints()->setCursorFlashTime(flashTime); });
        m_webView = new EditorWebView();
        auto *page = new EditorPage(m_profile, this, *m_clock, m_webView);
        page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        page->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
        m_webView->setPage(page);
        m_webView->resize(800, 600);
        m_webView->controller = this;
        m_host = page;
        // The view (and with it the page) may be deleted by a container that forgot to hand it back.
        connect(page, &QObject::destroyed, this, [this] { m_host = nullptr; });
        page->loadPage(editorPageURL());
    }
    if (readOnly) {
        // Kept in step with what the page was told, so link editing is not offered on a read-only page.
        storeReadOnly(true);
        invoke(EditorOperations::setReadOnly(true));
    }
}

void EditorController::whenReady(std::function<void()> run)
{
    if (m_isReady)
        run();
    else
        m_readyWaiters.push_back(std::move(run));
}

QFuture<void> EditorController::waitUntilReady()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    whenReady([promise] { promise->finish(); });
    return future;
}

void EditorController::evaluateNow(const QString &script, const QVariantMap &args,
                                   std::function<void(const QVariant &)> done)
{
    if (!m_host) {
        qCWarning(lcEditor).noquote() << scriptLogLine(script, QStringLiteral("the editor view is gone"));
        done({});
        return;
    }
    m_host->evaluate(script, args, [script, done = std::move(done)](const EditorScriptResult &result) {
        if (result.error) {
            qCWarning(lcEditor).noquote() << scriptLogLine(script, *result.error);
            done({});
            return;
        }
        done(result.value);
    });
}

QFuture<QVariant> EditorController::call(const QString &script, const QVariantMap &args)
{
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    QFuture<QVariant> future = promise->future();
    // A flush asks the page for typing it has not posted yet, as the keys a link's click kept do. A page
    // whose process ended has nothing more to give (what it last posted is all there is), so either answers
    // at once instead of waiting for the reloaded page, which never comes when the whole application is
    // being ended.
    const bool asksThisPage = script == QLatin1String(EditorOperations::flush.script)
                              || script == QLatin1String(EditorOperations::keysSinceLink.script);
    if (asksThisPage && m_recovering && !m_isReady) {
        promise->addResult(QVariant());
        promise->finish();
        return future;
    }
    if (asksThisPage) {
        std::erase_if(m_waitingFlushes, [](const auto &p) { return p->future().isFinished(); });
        m_waitingFlushes.push_back(promise);
    }
    whenReady([this, promise, script, args] {
        evaluateNow(script, args, [promise](const QVariant &value) {
            if (promise->future().isFinished())
                return; // answered when the page's process ended
            promise->addResult(value);
            promise->finish();
        });
    });
    return future;
}

QFuture<void> EditorController::focus()
{
    // The view has the keyboard at once, the page's body only once the page has run the call: keys between
    // the two would reach a page with nowhere to type them.
    ++m_focusesUnderWay;
    followTypingHolds();
    if (m_host)
        m_host->takeFocus();
    return EditorBridge::focus().then(this, [this] {
        --m_focusesUnderWay;
        followTypingHolds();
    });
}

void EditorController::holdTyping()
{
    ++m_typingHolds;
    followTypingHolds();
}

void EditorController::releaseTyping()
{
    if (m_typingHolds == 0) {
        qCWarning(lcEditor) << "Typing was let go more often than it was held";
        return;
    }
    --m_typingHolds;
    followTypingHolds();
}

void EditorController::openLinkWithKeysSinceClick(const QString &href)
{
    // Keys typed after the click reached this page before its report did, and the page kept them from
    // itself: they go before anything typed since to where the link puts the keyboard (the page it
    // opens, or back here when it opens none).
    holdTyping();
    invoke(EditorOperations::keysSinceLink()).then(this, [this, href](const QVariant &keys) {
        if (m_webView)
            m_webView->holdFirst(keys.toList());
        Q_EMIT linkActivated(href);
        releaseTyping();
    });
}

void EditorController::takeKeyboard()
{
    if (m_host)
        m_host->takeFocus();
}

void EditorController::followTypingHolds()
{
    if (m_webView)
        m_webView->holdTyping(m_typingHolds > 0 || m_focusesUnderWay > 0);
}

QFuture<void> EditorController::placeCaret(double x, double y)
{
    return invoke(EditorOperations::placeCaret(x, y)).then([](const QVariant &) {});
}

void EditorController::handleMessage(const QVariantMap &message)
{
    const QVariant typeValue = message.value(QStringLiteral("type"));
    if (!EditorValues::isString(typeValue))
        return;
    const QString type = typeValue.toString();
    auto text = [&message](const char *key) -> std::optional<QString> {
        const QVariant v = message.value(QLatin1String(key));
        if (!EditorValues::isString(v))
            return std::nullopt;
        return v.toString();
    };

    namespace M = EditorMessages;
    auto is = [&type](const char *name) { return type == QLatin1String(name); };
    if (is(M::ready::type)) {
        if (m_isReady)
            return;
        m_isReady = true;
        m_readySince = m_clock->now();
        forgetVersions();
        if (m_recovering && isReadOnly()) {
            // The reloaded page starts editable; say so again before anyone else reaches it.
            const EditorScript readOnly = EditorOperations::setReadOnly(true);
            evaluateNow(readOnly.script, readOnly.arguments, [](const QVariant &) {});
        }
        auto waiters = std::move(m_readyWaiters);
        m_readyWaiters.clear();
        for (auto &resume : waiters)
            resume();
        if (m_recovering) {
            m_recovering = false;
            Q_EMIT recovered();
        }
    } else if (is(M::change::type)) {
        if (const auto md = text(M::change::markdown))
            reportChange(*md, message.value(QLatin1String(M::change::version)));
    } else if (is(M::typing::type)) {
        Q_EMIT typing();
    } else if (is(M::paragraphEnd::type)) {
        Q_EMIT paragraphEnded();
    } else if (is(M::blur::type)) {
        Q_EMIT blurred();
    } else if (is(M::state::type)) {
        const EditorFormatState state = EditorFormatState::fromMessage(message);
        if (state != formatState) {
            formatState = state;
            Q_EMIT formatStateChanged(formatState);
        }
    } else if (is(M::openLink::type)) {
        if (const auto href = text(M::openLink::href))
            openLinkWithKeysSinceClick(*href);
    } else if (is(M::calendar::type)) {
        if (const auto id = text(M::calendar::id))
            Q_EMIT calendarChipActivated(*id);
    } else if (is(M::pasteImage::type)) {
        storeHandedOverData(message, true);
    } else if (is(M::dropFile::type)) {
        storeHandedOverData(message, false);
    }
}

void EditorController::storeHandedOverData(const QVariantMap &message, bool isImage)
{
    // "pasteImage" and "dropFile" carry the same keys.
    namespace M = EditorMessages::pasteImage;
    const QVariant dataValue = message.value(QLatin1String(M::data));
    if (!EditorValues::isString(dataValue))
        return;
    const auto decoded = QByteArray::fromBase64Encoding(dataValue.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Characters outside Latin-1 turn into "?", which strict decoding refuses like any other non-Base64.
    if (!decoded)
        return;
    // Nothing to store: an empty attachment would only be a broken picture or link.
    if (decoded.decoded.isEmpty())
        return;

    const QVariant mimeValue = message.value(QLatin1String(M::mime));
    const QString mime = EditorValues::isString(mimeValue) ? mimeValue.toString() : QString();
    const QVariant nameValue = message.value(QLatin1String(M::name));
    QString name = EditorValues::isString(nameValue) ? nameValue.toString() : QString();
    if (name.isEmpty() || name == QLatin1String("image.png")) {
        // Browsers call every pasted picture "image.png"; a stamp tells them apart.
        const QStringList pieces = mime.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString ext = pieces.isEmpty() ? QStringLiteral("png") : pieces.last();
        if (ext == QLatin1String("jpeg"))
            ext = QStringLiteral("jpg");
        name = QStringLiteral("Pasted ") + stamp(m_clock->now().toLocalTime()) + QLatin1Char('.') + ext;
    }

    if (!onAttachmentData)
        return;
    const auto reference = onAttachmentData(decoded.decoded, name, mime);
    if (!reference)
        return;
    if (isImage) {
        insertImage(*reference, QString());
    } else {
        const QString linkText = QFileInfo(name).fileName();
        insertLink(linkText.isEmpty() ? name : linkText, *reference);
    }
}

bool EditorController::decideNavigation(const QUrl &url, bool userActivatedLink, bool isMainFrame)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QString scheme = url.scheme();
    bool allowed = scheme == QLatin1String("velt") || scheme == QLatin1String("about");
    // Leaving the editor page in the main frame would put an error page where the editor was, with its
    // unsaved typing gone; only the editor page itself may load there. Frames inside it may go anywhere
    // in "velt" and "about".
    if (allowed && isMainFrame)
        allowed = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) == editorPageURL();
    if (allowed)
        return true;
    if (userActivatedLink)
        Q_EMIT linkActivated(url.toString(QUrl::FullyEncoded));
    return false;
}

std::chrono::milliseconds EditorController::reloadDelay(int streak)
{
    if (streak <= 1)
        return 0ms;
    std::chrono::milliseconds delay = 1s;
    for (int i = 2; i < streak && delay < kLongestReloadDelay; ++i)
        delay *= 2;
    return std::min<std::chrono::milliseconds>(delay, kLongestReloadDelay);
}

void EditorController::contentProcessEnded()
{
    m_isReady = false;
    m_recovering = true;
    for (const auto &flush : std::exchange(m_waitingFlushes, {})) {
        if (!flush->future().isFinished()) {
            flush->addResult(QVariant());
            flush->finish();
        }
    }
    const QDateTime now = m_clock->now();
    // Reloading a page that crashes on every load at once would spin; a page that ran well for a while
    // before it ended gets its reload at once again.
    if (m_readySince && m_readySince->msecsTo(now) >= std::chrono::milliseconds(kStableAfter).count())
        m_crashStreak = 0;
    m_readySince.reset();
    ++m_crashStreak;

    const auto delay = reloadDelay(m_crashStreak);
    if (delay == 0ms) {
        m_reload.cancel();
        reloadPage();
        return;
    }
    m_reload = m_clock->schedule(delay, this, [this] { reloadPage(); });
    if (onStatus) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
        onStatus(QStringLiteral("Velt's editor stopped unexpectedly again. Velt will reload it in %1 %2.")
                     .arg(seconds)
                     .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds")));
    }
}

void EditorController::reloadPage()
{
    if (m_host)
        m_host->loadPage(editorPageURL());
}

QString EditorController::stamp(const QDateTime &at)
{
    return QLocale::system().toString(at.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

bool EditorController::isImageExtension(const QString &ext)
{
    const QString lower = ext.toLower();
    return std::any_of(std::begin(kImageExtensions), std::end(kImageExtensions),
                       [&lower](const char *image) { return lower == QLatin1String(image); });
}

bool EditorController::handlePastedImage(const QByteArray &data, const QString &ext)
{
    if (!onAttachmentData)
        return false;
    const QString name = QStringLiteral("Pasted ") + stamp(m_clock->now().toLocalTime()) + QLatin1Char('.') + ext;
    const auto reference = onAttachmentData(data, name, QStringLiteral("image/") + ext);
    if (!reference)
        return false;
    insertImage(*reference, QString());
    return true;
}

bool EditorController::handleDroppedFiles(const QStringList &paths, QPointF point)
{
    QPointer<EditorController> self(this);
    placeCaret(point.x(), point.y()).then([self, paths] {
        if (self)
            self->insertDroppedFiles(paths, 0);
    });
    return true;
}

void EditorController::insertDroppedFiles(QStringList paths, int index)
{
    // One file after the other, each insertion awaited, so files land in the order of the drag.
    for (; index < paths.size(); ++index) {
        if (!onAttachmentFile)
            return;
        const auto reference = onAttachmentFile(paths.at(index));
        if (!reference)
            continue; // the model has said why; the other files still go in
        const QFileInfo file(paths.at(index));
        QFuture<void> inserted = isImageExtension(file.suffix()) ? insertImage(*reference, file.completeBaseName())
                                                                 : insertLink(file.fileName(), *reference);
        QPointer<EditorController> self(this);
        inserted.then([self, paths, next = index + 1] {
            if (self)
                self->insertDroppedFiles(paths, next);
        });
        return;
    }
}

PDFRenderer *EditorController::pdfRenderer()
{
    // The printing program keeps the printed bytes' hand-over out of the window's thread; without it (a build
    // tree's test) the page prints here.
    if (!m_pdfRenderer) {
        const QString program = ChildPDFRenderer::installedProgram();
        if (program.isEmpty())
            m_pdfRenderer = new WebPDFRenderer(Clock::system(), std::chrono::minutes(2), this);
        else
            m_pdfRenderer = new ChildPDFRenderer(program, Clock::system(), std::chrono::minutes(30), this);
    }
    return m_pdfRenderer;
}
