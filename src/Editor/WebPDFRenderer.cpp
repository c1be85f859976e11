#include "Editor/WebPDFRenderer.h"

#include "Editor/Core/PrintOutcome.h"
#include "Editor/EditorLog.h"
#include "Platform/Clock.h"
#include "Platform/OffThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPromise>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Only the staged document itself is loaded; anything it might point at (a web picture, a file elsewhere on
// the machine) is refused, so printing neither reaches the network nor reads files beside the library.
class OnlyTheDocument final : public QWebEngineUrlRequestInterceptor {
public:
    OnlyTheDocument(QUrl document, QObject *parent) : QWebEngineUrlRequestInterceptor(parent), m_document(std::move(document)) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1String("data") || url.adjusted(QUrl::RemoveFragment) == m_document)
            return;
        qCInfo(lcEditor) << "pdf: refused a request of the printed document:" << url.toDisplayString(QUrl::RemoveQuery);
        info.block(true);
    }

private:
    QUrl m_document;
};

// The processor time, in clock ticks, a process has used so far: 0 when it can't be read (not started yet, or
// gone). Read from the kernel's table, after the command's name, which may itself hold spaces and brackets.
qint64 processorTicksOf(qint64 pid)
{
    if (pid <= 0)
        return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // After ") ": state is the first field, user and system time the 12th and 13th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// One print from start to end; deletes itself once its promise is settled, or at once when whoever asked
// cancels it.
class Printing final : public QObject {
public:
    Printing(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
    {
        m_outcome.whenCancelled(this, [this] {
            if (m_outcome.fail(QStringLiteral("the print was cancelled")))
                end();
        });
    }
    ~Printing() override
    {
        delete m_page; // the page goes before its profile
    }

    QFuture<QByteArray> future() { return m_outcome.future(); }

    // Stages `html` in a folder of the print's own, prints it there and reads the PDF back.
    void printStaged(const QByteArray &html, std::chrono::milliseconds timeout)
    {
        bound(timeout);
        // A long export's document is tens of megabytes: it is staged on the pool, not while the window waits.
        OffThread::run(
            this,
            [html] {
                auto folder = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velt-pdf-XXXXXX"));
                const QString path = folder->filePath(QStringLiteral("export.html"));
                QFile file(path);
                if (!folder->isValid() || !file.open(QIODevice::WriteOnly) || file.write(html) != html.size() ||
                    !file.flush())
                    throw PDFRenderer::failure(QStringLiteral("staging the document at %1: %2").arg(path, file.errorString()));
                return folder;
            },
            [this](std::shared_ptr<QTemporaryDir> folder) {
                m_folder = std::move(folder);
                m_output = m_folder->filePath(QStringLiteral("export.pdf"));
                load(QUrl::fromLocalFile(m_folder->filePath(QStringLiteral("export.html"))));
            })
            .onFailed(this, [this](const VeltError &error) { fail(error.details()); });
    }

    // Prints the document at `document` into `output`, where it already is: no copy of it is made.
    void printFile(const QString &document, const QString &output, std::chrono::milliseconds timeout)
    {
        bound(timeout);
        m_output = output;
        load(QUrl::fromLocalFile(QFileInfo(document).absoluteFilePath()));
    }

private:
    void load(const QUrl &document)
    {
        if (m_outcome.ended())
            return;
        auto *profile = new QWebEngineProfile(this); // no storage name: off the record
        profile->setUrlRequestInterceptor(new OnlyTheDocument(document, profile));
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineSettings *settings = profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);

        // A page with no view at all: nothing of it can ever show, and no frame of it is composited.
        m_page = new QWebEnginePage(profile);
        QWebEnginePage *page = m_page;
        connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) { m_loadProgress = percent; });
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (!ok)
                qCInfo(lcEditor) << "pdf: the document's load reported failure; printing what shows";
            waitForPictures();
        });
        connect(page, &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus, int code) {
                    fail(QStringLiteral("the page's process ended (exit code %1)").arg(code));
                });
        page->load(document);
    }

    // The pictures are "data:" addresses that decode a moment after the load ends; printing before would
    // leave blanks. The script runs in the page's isolated world, so the document's own scripts stay off.
    void waitForPictures()
    {
        if (m_outcome.ended() || !m_page)
            return;
        m_page->runJavaScript(QStringLiteral("Array.from(document.images).every(i => i.complete)"),
                                      QWebEngineScript::ApplicationWorld, [self = QPointer(this)](const QVariant &done) {
                                          if (!self || self->m_outcome.ended())
                                              return;
                                          if (done.toBool())
                                              self->printNow();
                                          else
                                              self->m_poll = self->m_clock.schedule(20ms, self, [self] {
                                                  if (self)
                                                      self->waitForPictures();
                                              });
                                      });
    }

    void printNow()
    {
        if (m_printing)
            return;
        m_printing = true;
        m_timeout.cancel(); // a long document prints for as long as it takes; the engine always answers
        const QPageLayout letter(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(54, 54, 54, 54),
                                 QPageLayout::Point);
        // Printed into the print's own folder, not handed over in memory: the engine then writes the document
        // on a thread of its own, where a long one's copy into the window's thread would stall it, and it is read
        // back on the pool.
        connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &path, bool success) {
            if (m_outcome.ended())
                return;
            if (!success) {
                fail(QStringLiteral("the web engine printed nothing"));
                return;
            }
            // A print of a file the caller staged leaves the PDF where it was asked for; only one staged here
            // is read back.
            if (!m_folder) {
                succeed({});
                return;
            }
            OffThread::run(
                this,
                [path] { return PrintOutcome::readPrinted(path); },
                [this](QByteArray pdf) {
                    if (!m_outcome.ended())
                        succeed(pdf);
                })
                .onFailed(this, [this](const VeltError &error) { fail(error.details()); });
        });
        m_page->printToPdf(m_output, letter);
    }

    // The bound is on a load that stands still, not on a slow one: a long document's load on a machine whose
    // processors are taken by other work (this process runs lowered) may take many times the bound, and fails
    // only when a whole bound passes with neither the engine's progress nor its page's processor time moving.
    void bound(std::chrono::milliseconds timeout)
    {
        const qint64 seen = progressSoFar();
        m_timeout = m_clock.schedule(timeout, this, [this, timeout, seen] {
            if (progressSoFar() != seen) {
                bound(timeout);
                return;
            }
            fail(QStringLiteral("the document's load made no progress for %1 seconds").arg(timeout.count() / 1000.0));
        });
    }

    // Staging the document ends in making the page, so a page made since counts as well.
    qint64 progressSoFar() const
    {
        return m_page ? 1 + m_loadProgress + processorTicksOf(m_page->renderProcessPid()) : 0;
    }

    void succeed(QByteArray pdf)
    {
        if (m_outcome.succeed(std::move(pdf)))
            end();
    }

    void fail(const QString &details)
    {
        if (!m_outcome.fail(details))
            return;
        qCWarning(lcEditor) << "pdf:" << details;
        end();
    }

    void end()
    {
        m_timeout.cancel();
        m_poll.cancel();
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
        deleteLater();
    }

    Clock &m_clock;
    PrintOutcome m_outcome;
    std::shared_ptr<QTemporaryDir> m_folder;
    QString m_output;
    QPointer<QWebEnginePage> m_page;
    ScheduledCall m_timeout;
    ScheduledCall m_poll;
    bool m_printing = false;
    int m_loadProgress = 0;
};

} // namespace

WebPDFRenderer::WebPDFRenderer(Clock &clock, std::chrono::milliseconds loadTimeout, QObject *parent)
    : QObject(parent), m_clock(clock), m_loadTimeout(loadTimeout)
{
}

WebPDFRenderer::~WebPDFRenderer() = default;

QFuture<QByteArray> WebPDFRenderer::print(const QByteArray &html)
{
    auto *printing = new Printing(m_clock, this);
    QFuture<QByteArray> future = printing->future();
    printing->printStaged(html, m_loadTimeout);
    return future;
}

QFuture<void> WebPDFRenderer::printFile(const QString &document, const QString &pdf)
{
    auto *printing = new Printing(m_clock, this);
    QFuture<QByteArray> future = printing->future();
    printing->printFile(document, pdf, m_loadTimeout);
    return future.then([](const QByteArray &) {});
}
