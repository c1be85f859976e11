/*
 * Turns an HTML document into PDF bytes by running a separate program on files in a temporary
 * folder. Each print is an object of its own that goes through staging, running the child and
 * reading the result, with the file work on a low-priority pool and the steps between on the
 * object's thread. Time-out, cancel, failure and success can meet in any order; the shared outcome
 * lets the first one settle the print, and the later steps check it before going on.
 */
#include "Editor/Core/ChildPDFRenderer.h"

#include "Editor/Core/PrintOutcome.h"
#include "Platform/Clock.h"
#include "Platform/OffThread.h"
#include "Platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

// The editor layer's category: this side of the printer is part of it.
Q_LOGGING_CATEGORY(lcPDFChild, "velt.editor")

namespace {

const QString kDocument = QStringLiteral("export.html");
const QString kPrinted = QStringLiteral("export.pdf");

// One print from start to end; deletes itself once its promise is settled or cancelled, and ends its child if
// it is destroyed first.
class ChildPrint final : public QObject {
public:
    ChildPrint(QString program, Clock &clock, QObject *parent) : QObject(parent), m_program(std::move(program)), m_clock(clock)
    {
        // A cancel takes the same way out as the other endings: fail() tells whether this call
        // settled the print, so end() is not run a second time. Nothing is logged, as a cancel is
        // no fault.
        m_outcome.whenCancelled(this, [this] {
            if (m_outcome.fail(QStringLiteral("the print was cancelled")))
                end();
        });
    }
    ~ChildPrint() override
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            // Without this, the wait below could deliver the child's end to an object that is
            // already being destroyed.
            m_process->disconnect(this);
            m_process->kill();
            // Gives the killed child up to 2 seconds to go, so that it is normally out of the
            // folder before that is removed.
            m_process->waitForFinished(2000);
        }
        // The staged document and the PDF are as large as the export: unlinking them takes the disk's time,
        // which the window must not wait for.
        if (m_folder)
            releaseOffThread(std::move(m_folder));
    }

    QFuture<QByteArray> future() { return m_outcome.future(); }

    void start(const QByteArray &html, std::chrono::milliseconds timeout)
    {
        // Set before the staging begins, so the one bound covers writing the document, the child's
        // run and reading the PDF back.
        m_timeout = m_clock.schedule(timeout, this, [this, timeout] {
            fail(QStringLiteral("the printing program did not finish within %1 seconds").arg(timeout.count() / 1000.0));
        });
        OffThread::run(
            this,
            [html] {
                lowerThisThreadTo(QThread::LowPriority);
                auto folder = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velt-pdf-XXXXXX"));
                const QString path = folder->filePath(kDocument);
                QFile file(path);
                // A short write or a failed flush (a full disk, say) counts as a failure here, so
                // the child is not started on a cut-off document. The file closes as this function
                // returns, before run() starts the child.
                if (!folder->isValid() || !file.open(QIODevice::WriteOnly) || file.write(html) != html.size() ||
                    !file.flush())
                    throw PDFRenderer::failure(QStringLiteral("staging the document at %1: %2").arg(path, file.errorString()));
                return folder;
            },
            [this, timeout](std::shared_ptr<QTemporaryDir> folder) {
                // The folder is deleted with its last owner, so the print holds it for as long as
                // the child or the read-back needs its files.
                m_folder = std::move(folder);
                run(timeout);
            },
            lowPriorityPool())
            .onFailed(this, [this](const VeltError &error) { fail(error.details()); });
    }

private:
    void run(std::chrono::milliseconds timeout)
    {
        // The time-out or a cancel may have ended the print while the document was being staged;
        // deletion is deferred, so this can still be reached and must not start a child.
        if (m_outcome.ended())
            return;
        m_process = new QProcess(this);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // With no input to wait for and its output discarded, the child can't block on either;
        // standard error stays a channel of its own for finished() to read.
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setStandardOutputFile(QProcess::nullDevice());
        // Only a failed start is handled here, because finished() is not emitted for it. A crash
        // emits both signals and is left to finished().
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                fail(QStringLiteral("the printing program %1 could not start: %2").arg(m_program, m_process->errorString()));
        });
        connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) { finished(code, status); });
        // The child keeps its own, shorter bound on a load that stands still, so a hung page ends there with its
        // own words; a slow one goes on within the whole print's bound.
        const auto loadBound = std::clamp<qint64>(timeout.count() - 5000, 1000, 120000);
        // The load bound is the print's time-out less 5 seconds, held between 1 and 120 seconds:
        // 60 seconds gives 55000 ms, 3 seconds gives 1000 and 5 minutes gives 120000.
        m_process->start(m_program, {QStringLiteral("--load-timeout-ms"), QString::number(loadBound),
                                     m_folder->filePath(kDocument), m_folder->filePath(kPrinted)});
    }

    void finished(int code, QProcess::ExitStatus status)
    {
        if (m_outcome.ended())
            return;
        if (status != QProcess::NormalExit || code != 0) {
            // The program's last line says what went wrong; earlier ones are the engine's chatter.
            const QStringList said = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed().split(u'\n');
            // Cut to 500 characters, since it becomes the failure's details and a log line. When
            // the program said nothing, the exit code is told instead.
            const QString last = said.isEmpty() ? QString() : said.constLast().trimmed().left(500);
            fail(status == QProcess::CrashExit ? QStringLiteral("the printing program crashed")
                                               : last.isEmpty() ? QStringLiteral("the printing program failed (exit code %1)").arg(code)
                                                                : last);
            return;
        }
        // The path is copied into the job, which therefore touches no member of the print from the
        // pool's thread.
        OffThread::run(
            this,
            [path = m_folder->filePath(kPrinted)] {
                lowerThisThreadTo(QThread::LowPriority);
                return PrintOutcome::readPrinted(path);
            },
            [this](QByteArray pdf) { succeed(std::move(pdf)); }, lowPriorityPool())
            .onFailed(this, [this](const VeltError &error) { fail(error.details()); });
    }

    void succeed(QByteArray pdf)
    {
        if (m_outcome.succeed(std::move(pdf)))
            end();
    }

    void fail(const QString &details)
    {
        // Only the failure that settles the print is logged; one that comes after an ending is
        // dropped without a word.
        if (!m_outcome.fail(details))
            return;
        qCWarning(lcPDFChild) << "pdf:" << details;
        end();
    }

    void end()
    {
        m_timeout.cancel();
        // Deferred because end() can run inside a signal of m_process, which this object owns:
        // deleting at once would destroy the sender in the middle of its own signal.
        deleteLater(); // the destructor ends a child still running
    }

    QString m_program;
    Clock &m_clock;
    PrintOutcome m_outcome;
    std::shared_ptr<QTemporaryDir> m_folder;
    QProcess *m_process = nullptr;
    ScheduledCall m_timeout;
};

} // namespace

ChildPDFRenderer::ChildPDFRenderer(QString program, Clock &clock, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_program(std::move(program)), m_clock(clock), m_timeout(timeout)
{
}

ChildPDFRenderer::~ChildPDFRenderer() = default;

QFuture<QByteArray> ChildPDFRenderer::print(const QByteArray &html)
{
    // The renderer is the parent, so destroying it destroys the prints under way and, through
    // their destructors, their children. Otherwise each print deletes itself, and the caller holds
    // just the future.
    auto *printing = new ChildPrint(m_program, m_clock, this);
    QFuture<QByteArray> future = printing->future();
    printing->start(html, m_timeout);
    return future;
}

QString ChildPDFRenderer::installedProgram()
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velt-pdf"));
    return QFileInfo(program).isExecutable() ? program : QString();
}
