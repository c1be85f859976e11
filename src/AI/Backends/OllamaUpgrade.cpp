/*
 * Runs one model download at a time as a small state machine: download posts the pull request, the
 * streamed lines feed a shared box, and finish turns the outcome into settings, a final state and
 * signals. The line handler may run on another thread, so it touches only the box and posts
 * fractions to the object's own thread. The box in m_box also identifies the current pull:
 * cancelling or starting anew detaches it, and whatever a former pull still delivers is then
 * recognised and dropped.
 */
#include "AI/Backends/OllamaUpgrade.h"

#include "AI/Backends/JsonLines.h"

#include "AI/Backends/AICatalog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIBackendsLog.h"
#include "AI/Backends/ModelChoice.h"
#include "AI/Backends/OllamaAdvice.h"
#include "AI/Backends/OllamaWindow.h"
#include "AI/Backends/PullProgress.h"
#include "Platform/KeyFormats.h"
#include "Platform/Prefs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <unistd.h>

// Shared between the streaming thread and this object: the pull's progress, and the object to tell about it
// (cleared under the lock when the object goes, so no update is posted to a deleted object).
struct OllamaUpgrade::Box {
    // Guards both fields below; the line handler, detachBox and finish each take it before
    // touching them.
    QMutex mutex;
    PullProgress progress;
    OllamaUpgrade *owner = nullptr;
};

OllamaUpgrade::OllamaUpgrade(Prefs &prefs, StreamLines streamLines, MemoryBytes memoryBytes, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_streamLines(std::move(streamLines)), m_memoryBytes(std::move(memoryBytes))
{
}

OllamaUpgrade::~OllamaUpgrade() { detachBox(); }

void OllamaUpgrade::detachBox()
{
    // Emptying m_box first makes updates and ends that are already queued fail their comparison
    // with it.
    const std::shared_ptr<Box> box = std::exchange(m_box, nullptr);
    if (!box)
        return;
    // Waits for a line being handled right now; once this returns, no further update can be posted
    // to this object.
    QMutexLocker lock(&box->mutex);
    box->owner = nullptr;
}

quint64 OllamaUpgrade::physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell, so the signs are checked before the unsigned
    // product; 0 means unknown.
    return pages > 0 && pageSize > 0 ? quint64(pages) * quint64(pageSize) : 0;
}

std::optional<ConnectHelp::MemoryTier> OllamaUpgrade::suggestion() const
{
    // The deep model stands for the installed one; a finished download sets fast and deep alike.
    const QString installed = AIConfig(m_prefs).model(AIProviderKind::ollama, AITier::deep);
    return OllamaAdvice::betterModel(installed, OllamaWindow::memoryGB(m_memoryBytes()),
                                     AICatalog::current().provider(QStringLiteral("ollama")));
}

void OllamaUpgrade::download(const ConnectHelp::MemoryTier &tier)
{
    if (m_state.kind == State::Case::downloading || !ConnectHelp::validOllamaTag(tier.model))
        return;
    QUrl url(AIConfig(m_prefs).ollamaHost(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        qCInfo(lcAIBackends) << "No model download: the Ollama server address is not a web address";
        return;
    }
    // A path in the server address is kept: "/ollama" becomes "/ollama/api/pull", and an empty
    // path becomes "/api/pull".
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("api/pull"));

    HTTPRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("model"), tier.model}, {QStringLiteral("stream"), true}})
                       .toJson(QJsonDocument::Compact);
    // An hour, as a model download runs far longer than an ordinary request.
    request.timeout = std::chrono::seconds(3600);

    setState({State::Case::downloading, {}});
    setFraction(0);
    const qint64 expected = OllamaAdvice::bytes(tier.size);

    detachBox();
    auto box = std::make_shared<Box>();
    box->owner = this;
    m_box = box;
    // The handler shares ownership of the box, so late lines still have somewhere to go after this
    // object has let go of it or is gone.
    const QFuture<int> pull = m_streamLines(request, [box, expected](const QByteArray &line) {
        QMutexLocker lock(&box->mutex);
        // Fed before the owner is checked, so the record stays complete whether or not anyone is
        // listening.
        box->progress.feed(line);
        if (!box->owner)
            return;
        const double fraction = box->progress.fraction(expected);
        // Posted while the lock is held: the destructor needs the same lock to detach, so the
        // owner cannot vanish between the check and the post.
        QMetaObject::invokeMethod(
            box->owner,
            [owner = box->owner, box, fraction] {
                // A cancelled pull's last updates may still be queued while the next one runs.
                if (owner->m_box == box && owner->m_state.kind == State::Case::downloading)
                    owner->setFraction(fraction);
            },
            Qt::QueuedConnection);
    });

    // Removing the previous watcher also ends its connection, so an earlier pull's end no longer
    // arrives through it.
    delete m_watcher;
    m_watcher = new QFutureWatcher<int>(this);
    connect(m_watcher, &QFutureWatcher<int>::finished, this, [this, pull, box, model = tier.model] {
        // Progress posted before the end is still queued behind this signal: let it land first.
        QMetaObject::invokeMethod(this, [this, pull, box, model] { finish(pull, box, model); }, Qt::QueuedConnection);
    });
    // Set only after connecting, so that a pull which is already over still reports its end.
    m_watcher->setFuture(pull);
}

void OllamaUpgrade::cancel()
{
    if (m_state.kind != State::Case::downloading)
        return;
    // Idle at once: the transfer may take a moment to stop, and its late lines and end are no longer ours.
    detachBox();
    m_watcher->future().cancel();
    setState({State::Case::idle, {}});
}

void OllamaUpgrade::finish(const QFuture<int> &pull, const std::shared_ptr<Box> &box, const QString &model)
{
    // The state alone is not enough: after a cancel and a new download it reads downloading again,
    // and only the box tells the old pull's end from the new one's.
    if (m_state.kind != State::Case::downloading || box != m_box)
        return;
    bool answered = false;
    std::optional<QString> noReply;
    try {
        // Rethrows the transport's failure; a failed future also reads as cancelled, so it is asked first.
        QFuture<int>(pull).waitForFinished();
        // The count is asked first because a cancelled future may hold no result to read.
        answered = pull.resultCount() > 0 && pull.result() == 200;
    } catch (const VeltError &e) {
        noReply = e.sentence();
    } catch (const std::exception &e) {
        noReply = QString::fromUtf8(e.what());
    }
    // A transport failure goes on to the failed states below; only a cancelled future without one
    // ends idle.
    if (noReply)
        qCInfo(lcAIBackends) << "The model download got no reply:" << KeyFormats::redactKeys(*noReply);
    else if (pull.isCanceled()) {
        setState({State::Case::idle, {}});
        return;
    }
    bool succeeded = false;
    std::optional<QString> error;
    {
        // Copied out so that the lock is released before any signal is emitted: a slot that calls
        // cancel would take the same mutex again and block.
        QMutexLocker lock(&box->mutex);
        succeeded = box->progress.succeeded;
        error = box->progress.error;
    }
    // Both are needed, since status 200 can come with a stream of lines that ends in an error or
    // breaks off.
    if (answered && succeeded) {
        AIConfig config(m_prefs);
        config.setModel(AIProviderKind::ollama, AITier::fast, model);
        config.setModel(AIProviderKind::ollama, AITier::deep, model);
        // Clears the user's own choice, so these models follow the catalog's recommendation again.
        m_prefs.set(ModelChoice::chosenKey(AIConnection::ollama()), false);
        // Emitted after the settings are written, so listeners that read them find the new model.
        emit providerSettingsChanged();
        setState({State::Case::done, QStringLiteral("Now using ") + model +
                                         QStringLiteral(", which gives better notes on this device.")});
        emit statusMessage(QStringLiteral("Now using ") + model + u'.');
    } else if (error) {
        setState({State::Case::failed, QStringLiteral("Ollama couldn't download it: ") + KeyFormats::redactKeys(*error)});
    } else {
        setState({State::Case::failed,
                  QStringLiteral("The download stopped. Try again — it carries on where it stopped.")});
    }
}

void OllamaUpgrade::setState(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void OllamaUpgrade::setFraction(double fraction)
{
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    emit fractionChanged(m_fraction);
}

OllamaUpgrade::StreamLines OllamaUpgrade::linesOver(HTTPTransport &transport)
{
    // The transport is held by reference and must outlive the returned function.
    return [&transport](const HTTPRequest &request, LineHandler onLine) -> QFuture<int> {
        // Chunks arrive in order on the transport's thread, so one splitter serves the whole body; a last
        // line without its line end still counts.
        auto splitter = std::make_shared<LineSplitter>(LineSplitter::Ends::anyBreak);
        return transport
            .stream(
                request, [](const HTTPResponse &) {},
                [splitter, onLine](const QByteArray &chunk) {
                    for (const QByteArray &line : splitter->feed(chunk))
                        onLine(line);
                    return true;
                })
            .then([splitter, onLine](const HTTPResponse &head) {
                // Runs before the returned future finishes, so the final line is in the box by the
                // time finish reads it.
                if (const QByteArray rest = splitter->takeRest(); !rest.trimmed().isEmpty())
                    onLine(rest);
                return head.status;
            });
    };
}
