/*
 * Previews a page's recap, sends it to the recap service, keeps the returned link in a file beside
 * the page and withdraws it on request. Control runs from `offer` through `payload` to the preview
 * sheet, then through `share` and `finishShare` to `keepRecord`; `deleteLink` has the same shape
 * without a preview. `shared` reads the record file afresh at each call, and `bump` tells watchers
 * that it may have changed. Page reads, token reads and record writes go through OffThread, and an
 * attempt's progress and failure show in the state.
 */
#include "AI/FollowThrough/RecapSharer.h"

#include "AI/AILog.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/MainThreadOutcome.h"
#include "Advice/AdviceFiles.h"
#include "App/Core/AppServices.h"
#include "App/Core/Messages.h"
#include "App/Core/SheetHost.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Platform/BuildFlavor.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/KeychainNames.h"
#include "Platform/KeychainStore.h"
#include "Platform/OffThread.h"
#include "Platform/ProductSite.h"
#include "Platform/RelativeDate.h"
#include "Platform/SupportFolder.h"
#include "Storage/JsonSideFile.h"
#include "Storage/LibraryStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

namespace {

const QString kShareRecapSheet = QStringLiteral("shareRecap");
const QString kRecordName = QStringLiteral(".recap.json");

// The switch is the process's, as the privacy summary reads it without a sharer at hand.
bool s_live = false;
QUrl s_endpoint;

// `file` is the record's path as `recordFile` gave it.
std::optional<SharedRecap> readRecord(const QString &file)
{
    // Only a regular file of acceptable size is opened. The read below is capped as well, in case
    // the file grows between the check and the read.
    if (!QFileInfo(file).isFile() || QFileInfo(file).size() > RecapSharer::largestRecord)
        return std::nullopt;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return SharedRecap::fromFile(in.read(RecapSharer::largestRecord + 1));
}

} // namespace

RecapSharer::RecapSharer(AppModel &model, AppServices &services, ClaudeService &claude, ProactiveEngine &engine,
                         std::function<bool(const QString &)> isStale, QObject *parent)
    : QObject(parent), m_model(model), m_services(services), m_claude(claude), m_engine(engine),
      m_isStale(std::move(isStale)), m_transport(&services.transport)
{
    services.sheets.add({.id = kShareRecapSheet, .title = QStringLiteral("Share Recap")});
    // However the sheet goes (Cancel, Escape, another sheet taking its place), the preview goes with it.
    connect(&services.sheets, &SheetHost::shownChanged, this, [this] {
        // The host's signal can also concern other sheets, so the preview is dropped only once
        // this sheet is no longer asked for.
        if (m_previewing && !m_services.sheets.isRequested(kShareRecapSheet))
            setPreviewing(std::nullopt);
    });
}

bool RecapSharer::serverLive() { return s_live; }

QUrl RecapSharer::endpoint()
{
    // An endpoint set for the process wins; an empty one means the product site's own.
    return s_endpoint.isEmpty() ? QUrl(ProductSite::address(QStringLiteral("/api/recaps"))) : s_endpoint;
}

QString RecapSharer::accountService()
{
    return KeychainNames::service(QStringLiteral("account"), BuildFlavor::appStore(), SupportFolder::bundleID());
}

QString RecapSharer::tokenItem() { return QStringLiteral("token"); }

// The switch and the endpoint are shared by the whole process, while the transport is this
// sharer's alone. Passing null undoes all three: the switch goes off, the endpoint returns to its
// default and requests use the services' transport again.
void RecapSharer::setLiveForTesting(HTTPTransport *transport, const QUrl &endpoint)
{
    s_live = transport != nullptr;
    s_endpoint = transport ? endpoint : QUrl();
    m_transport = transport ? transport : &m_services.transport;
}

QString RecapSharer::host() const { return endpoint().host(); }

void RecapSharer::setState(const State &state)
{
    // Setting the same state again is silent, so watchers hear only of real changes.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT changed();
}

void RecapSharer::bump()
{
    // The record file can change while state and preview stay equal, so this emits without
    // comparing anything.
    ++m_version;
    Q_EMIT changed();
}

void RecapSharer::setPreviewing(const std::optional<Preview> &preview)
{
    if (m_previewing == preview)
        return;
    // Stored before the sheet host is told, so that a `shownChanged` raised by that call finds the
    // new value. When clearing, the handler then sees nothing left to clear.
    m_previewing = preview;
    m_services.sheets.setRequested(kShareRecapSheet, m_previewing.has_value());
    Q_EMIT changed();
}

bool RecapSharer::applies(const QString &pageID) const
{
    // The switch must be on, the page still in the library and its notebook not private.
    return s_live && m_model.library().snapshot().pagesByID.contains(pageID) && !m_claude.isPrivate(pageID);
}

std::optional<QString> RecapSharer::recordFile(const QString &pageID) const
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    if (page == snapshot.pagesByID.constEnd())
        return std::nullopt;
    return AdviceFiles::sideFileWithin(page->url, kRecordName, m_model.library().store().root());
}

std::optional<SharedRecap> RecapSharer::shared(const QString &pageID) const
{
    const std::optional<QString> file = recordFile(pageID);
    if (!file)
        return std::nullopt;
    std::optional<SharedRecap> record = readRecord(*file);
    // A link that expires exactly now counts as expired. Its file stays, and `deleteLink`, which
    // reads it directly, can still use it.
    if (!record || record->expiresAt <= m_model.clock().now())
        return std::nullopt;
    return record;
}

QFuture<std::optional<RecapPayload>> RecapSharer::payload(const QString &pageID, int days)
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    if (page == snapshot.pagesByID.constEnd())
        return QtFuture::makeReadyFuture(std::optional<RecapPayload>());
    // Copied, as the snapshot may change before the page has been read and the continuation needs
    // these values.
    const PageInfo info = *page;
    // The worker takes the page's address and the root as copies and opens a store of its own, so
    // it touches no member of this object.
    return OffThread::run(
        this,
        [url = info.url, root = m_model.library().store().root()]() -> std::optional<PageDocument> {
            try {
                return LibraryStore(root).readPage(url);
            } catch (const VeltError &error) {
                qCInfo(lcAI).noquote() << "A recap leaves a page it cannot read:" << error.sentence() << error.details();
                return std::nullopt;
            }
        },
        [this, info, days](std::optional<PageDocument> doc) -> std::optional<RecapPayload> {
            if (!doc)
                return std::nullopt;
            // The engine and the stale test are asked here in the continuation, not in the worker.
            // Without a stale test the clean version counts as current.
            return RecapPayload::build({.title = info.title,
                                        .created = info.created,
                                        .mode = doc->mode(),
                                        .body = doc->body,
                                        .cleanVersion = m_engine.loadPolished(info.id),
                                        .cleanVersionStale = m_isStale && m_isStale(info.id),
                                        .advice = m_engine.loadAdvice(info.id)},
                                       days);
        });
}

void RecapSharer::offer(const QString &pageID)
{
    if (!applies(pageID)) {
        // With the switch off there is no sharing to explain, so nothing is said.
        if (s_live)
            m_model.messages().setStatusMessage(RecapSentences::privateNotebook());
        return;
    }
    // A page that could not be read gives none, and no sheet opens. The preview holds the payload
    // itself, so `share` sends what was shown even if the page changes in the meantime.
    payload(pageID, 30).then(this, [this, pageID](const std::optional<RecapPayload> &recap) {
        if (recap)
            setPreviewing(Preview{pageID, *recap});
    });
}

bool RecapSharer::copyLink(const QString &pageID)
{
    const std::optional<SharedRecap> record = shared(pageID);
    // False means that there was no unexpired record, and that nothing was copied or announced.
    if (!record)
        return false;
    if (m_copy)
        m_copy(record->url.toString(QUrl::FullyEncoded));
    m_model.messages().setStatusMessage(QStringLiteral("Link copied."));
    return true;
}

void RecapSharer::withToken(std::function<void(const std::optional<QString> &)> then)
{
    // Made at first use unless a reader was set before. A missing or empty item gives no token,
    // and the request then goes out without an Authorization header instead of being given up.
    if (!m_accountToken)
        m_accountToken = [store = KeychainStore(accountService(), m_services.secrets)]() -> std::optional<QString> {
            const std::optional<QByteArray> token = store.read(tokenItem());
            if (!token || token->isEmpty())
                return std::nullopt;
            return QString::fromUtf8(*token);
        };
    OffThread::run(this, m_accountToken, [then = std::move(then)](std::optional<QString> token) { then(token); });
}

// The future finishes after a failure as well as a success and carries no result: the outcome is
// in the state. A page to which sharing does not apply ends at once, with sheet and state
// untouched.
QFuture<void> RecapSharer::share(const Preview &preview)
{
    if (!applies(preview.pageID))
        return QtFuture::makeReadyFuture();
    setPreviewing(std::nullopt);
    setState({State::Kind::sharing, preview.pageID, {}});
    // Shared, because the callbacks below outlive this call and the one that ends the attempt has
    // to finish it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    withToken([this, preview, promise](const std::optional<QString> &token) {
        const auto done = [promise] { promise->finish(); };
        // The notebook may have been set never to send while the token was read.
        if (!applies(preview.pageID)) {
            setState({State::Kind::failed, preview.pageID, RecapSentences::privateNotebook()});
            return done();
        }
        // An application without a version calls itself "Velt/dev".
        const QString version = QCoreApplication::applicationVersion();
        HTTPRequest request{.url = endpoint(),
                            .method = "POST",
                            .headers = {{"Content-Type", "application/json"},
                                        {"User-Agent", "Velt/" + (version.isEmpty() ? QByteArray("dev") : version.toUtf8())}},
                            .body = preview.payload.toJson(),
                            .timeout = std::chrono::seconds(requestSeconds)};
        if (token)
            request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
        MainThreadOutcome::onOwnerThread(this, m_transport->send(request),
                                         [this, preview, done](std::optional<HTTPResponse> reply, std::exception_ptr error) {
                                             finishShare(preview, reply, error, done);
                                         });
    });
    return promise->future();
}

// Ends the attempt in one of two ways: `fail` sets the failed state with its sentence, `report`
// announces the link. Both call `done`, without which the future from `share` would never finish.
void RecapSharer::finishShare(const Preview &preview, const std::optional<HTTPResponse> &reply,
                              std::exception_ptr error, std::function<void()> done)
{
    // Captures by reference because it runs only before this method returns, unlike `report`
    // below.
    const auto fail = [&](const QString &message) {
        setState({State::Kind::failed, preview.pageID, message});
        done();
    };
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const HTTPTransport::Failure &failure) {
            qCInfo(lcAI).noquote() << "A recap was not shared:" << failure.details();
            // Only a failure to connect is told as being offline; another failed exchange is told
            // as the service not answering.
            return fail(failure.kind() == HTTPTransport::Failure::Kind::cannotConnect
                            ? RecapSentences::shareOffline()
                            : RecapSentences::shareNoAnswer(host()));
        } catch (const std::exception &failure) {
            qCInfo(lcAI) << "A recap was not shared:" << failure.what();
            return fail(RecapSentences::shareNoAnswer(host()));
        }
    }
    if (!reply)
        return fail(RecapSentences::shareNoAnswer(host()));
    const std::optional<SharedRecap> record =
        SharedRecap::fromReply(reply->status, reply->body, m_model.clock().now(), preview.payload.expiresInDays);
    if (!record) {
        // A 201 gets here when `fromReply` found its body unusable. The user reads the same
        // sentence as for no answer, so only the log tells the two apart.
        if (reply->status == 201)
            qCInfo(lcAI) << "A recap's answer holds no usable id, link or delete token";
        return fail(RecapSentences::shareStatus(reply->status, host()));
    }
    // Holds copies, since it may run after the record's file work, when `reply` and `preview` may
    // be gone.
    const auto report = [this, record = *record, done] {
        if (m_copy)
            m_copy(record.url.toString(QUrl::FullyEncoded));
        // Where there was a file to write, that work is over by now, so watchers that read the
        // record again see its result.
        bump();
        setState({});
        m_model.messages().setStatusMessage(
            RecapSentences::linkCopied(RelativeDate::dayMonthYear(record.expiresAt)));
        done();
    };
    // Once the page is gone or its folder can't be trusted there is nowhere to keep the record: the link
    // still works and is copied.
    if (const std::optional<QString> file = recordFile(preview.pageID))
        keepRecord(*file, record, report);
    else
        report();
}

// Saves the record, or deletes the file when given none. A failed write or removal is only logged
// and `then` still runs, so the attempt ends either way.
void RecapSharer::keepRecord(const QString &file, const std::optional<SharedRecap> &record, std::function<void()> then)
{
    OffThread::run(
        this,
        [file, record, own = m_model.library().offThreadWriteRecorder()] {
            try {
                // `exists` follows links and is false for one whose target is gone, so a link is
                // asked about separately. Removing it takes away the link, not the target. A file
                // that is already missing needs no work.
                if (record)
                    JsonSideFile::save(record->toJson(), file);
                else if (QFileInfo(file).isSymLink() || QFileInfo::exists(file))
                    if (!QFile::remove(file))
                        qCWarning(lcAI).noquote() << "A recap's record could not be deleted:" << file;
            } catch (const VeltError &error) {
                qCWarning(lcAI).noquote() << "A recap's record was not written:" << error.sentence() << error.details();
            }
            // The file and its folders' stamps moved: none of it is another program's change.
            own(file);
            const QString folder = QFileInfo(file).absolutePath();
            own(folder);
            own(QFileInfo(folder).absolutePath());
        },
        [then = std::move(then)] { then(); });
}

// Asks neither `applies` nor the expiry, so a link can still be withdrawn after its notebook was
// made private or its time ran out. Without a readable record there is no delete token to send,
// and the call ends at once.
QFuture<void> RecapSharer::deleteLink(const QString &pageID)
{
    const std::optional<QString> file = recordFile(pageID);
    const std::optional<SharedRecap> record = file ? readRecord(*file) : std::nullopt;
    if (!record)
        return QtFuture::makeReadyFuture();
    setState({State::Kind::deleting, pageID, {}});
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    withToken([this, pageID, file = *file, record = *record, promise](const std::optional<QString> &token) {
        // The id is encoded to stay one path segment: "a?b" goes out as "a%3Fb" and starts no
        // query. The record's own delete token is always sent, the account's only when there is
        // one.
        HTTPRequest request{
            .url = QUrl(endpoint().toString(QUrl::FullyEncoded) + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(record.id)),
                        QUrl::StrictMode),
            .method = "DELETE",
            .headers = {{"X-Delete-Token", record.deleteToken.toUtf8()}},
            .body = {},
            .timeout = std::chrono::seconds(requestSeconds)};
        if (token)
            request.headers.append({"Authorization", "Bearer " + token->toUtf8()});
        MainThreadOutcome::onOwnerThread(
            this, m_transport->send(request),
            [this, pageID, file, promise](std::optional<HTTPResponse> reply, std::exception_ptr error) {
                // Here and at the status check below the record stays on disk, so the user can try
                // again with the same delete token.
                if (error || !reply) {
                    setState({State::Kind::failed, pageID, RecapSentences::deleteOffline()});
                    return promise->finish();
                }
                // 404 and 410 say that the recap is already gone, which is what was asked for, so
                // they clear the record as 204 does. A 500 leaves it and sets the failed state.
                if (reply->status != 204 && reply->status != 404 && reply->status != 410) {
                    setState({State::Kind::failed, pageID, RecapSentences::deleteStatus(host())});
                    return promise->finish();
                }
                // The rest waits for the file work, so that a reread set off by `bump` does not
                // come before the removal.
                keepRecord(file, std::nullopt, [this, promise] {
                    bump();
                    setState({});
                    m_model.messages().setStatusMessage(RecapSentences::linkGone());
                    promise->finish();
                });
            });
    });
    return promise->future();
}
