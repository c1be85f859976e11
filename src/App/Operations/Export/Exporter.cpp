#include "App/Operations/Export/Exporter.h"

#include "App/Core/AppLog.h"
#include "App/Core/Messages.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Operations/Export/ExportDialogs.h"
#include "Editor/Core/EditorBridge.h"
#include "Editor/Core/PDFRenderer.h"
#include "Export/ExportContent.h"
#include "Export/ZipWriter.h"
#include "Platform/Clock.h"
#include "Platform/Job.h"
#include "Platform/OffThread.h"
#include "Platform/ThreadPriority.h"
#include "Storage/Naming.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QScopeGuard>
#include <QUuid>

namespace {

// The zip's staging folder, removed with everything in it when the last step holding it lets it go.
struct WorkFolder {
    QString path;
    ~WorkFolder() { remove(); }
    void remove() const
    {
        if (!path.isEmpty() && QFileInfo::exists(path) && !QDir(path).removeRecursively())
            qCWarning(lcApp) << "export: the work folder could not be removed:" << path;
    }
};

template <typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<VeltError> error;
};

// Runs `work` on the pool and hands its value to `next`, or its error to `failed`, on the owner's thread. The
// work is background work: rendering a long export takes processors the window needs when they are short.
template <typename Work, typename Next, typename Failed>
void offThread(QObject *owner, Work work, Next next, Failed failed)
{
    using T = std::invoke_result_t<Work &>;
    OffThread::run(
        owner,
        [work = std::move(work)]() mutable {
            lowerThisThreadTo(QThread::LowPriority);
            Outcome<T> outcome;
            try {
                outcome.value.emplace(work());
            } catch (const VeltError &error) {
                outcome.error.emplace(error);
            } catch (const std::exception &error) {
                outcome.error.emplace(QStringLiteral("The export stopped unexpectedly."), QString::fromUtf8(error.what()));
            }
            return outcome;
        },
        [next = std::move(next), failed = std::move(failed)](Outcome<T> outcome) mutable {
            if (outcome.error)
                failed(*outcome.error);
            else
                next(std::move(*outcome.value));
        },
        lowPriorityPool());
}

// A file the user chose is written beside itself and renamed over; one inside the library is never replaced.
void writeDestination(const ExportContent &content, const QByteArray &bytes, const QString &destination)
{
    const QFileInfo info(destination);
    if ((info.exists() || info.isSymLink()) && content.isInsideLibrary(destination))
        throw VeltError(u"Velt doesn't replace anything inside the library: \u201C" + info.fileName() +
                            u"\u201D is already there. Choose another name or a folder outside the library.",
                        QStringLiteral("export destination exists inside the library: ") + destination);
    SafeWrite::write(bytes, destination);
}

} // namespace

struct Exporter::Run {
    std::shared_ptr<ExportContent> content;
    ExportFormat format = ExportFormat::markdown;
    QString name;
    QDateTime moment;
    QPointer<Job> job;
    QPromise<Result> promise;
    std::shared_ptr<WorkFolder> work;

    bool stopped() const { return !job || job->hasEnded(); }
};

Exporter::Exporter(LibrarySession &library, Selection &selection, EditorSession &editor, Messages &messages,
                   JobRegistry &jobs, Clock &clock, QObject *parent)
    : QObject(parent), m_library(library), m_selection(selection), m_editor(editor), m_messages(messages),
      m_jobs(jobs), m_clock(clock)
{
}

std::optional<ExportTarget> Exporter::selected(ExportTarget::Kind kind) const
{
    std::optional<QString> id;
    switch (kind) {
    case ExportTarget::Kind::page: id = m_selection.selectedPageID(); break;
    case ExportTarget::Kind::section: id = m_selection.selectedSectionID(); break;
    case ExportTarget::Kind::group:
        if (m_selection.sidebarSelection())
            id = m_selection.sidebarSelection()->groupID();
        break;
    case ExportTarget::Kind::notebook: id = m_selection.selectedNotebookID(); break;
    }
    if (!id || id->isEmpty())
        return std::nullopt;
    return ExportTarget{kind, *id};
}

Exporter::~Exporter() = default;

QString Exporter::title(const ExportTarget &target) const
{
    return ExportContent::title(m_library.snapshot(), target);
}

QString Exporter::exportName(const ExportTarget &target) const
{
    return Naming::fileName(title(target));
}

QString Exporter::successSentence(const QString &name, ExportFormat format, int emptyPages)
{
    QString sentence = u"Exported " + name + u" as " + ExportFormats::label(format) + u'.';
    if (emptyPages == 1)
        sentence += QStringLiteral(" 1 page could not be read and is empty.");
    else if (emptyPages > 1)
        sentence += QStringLiteral(" %1 pages could not be read and are empty.").arg(emptyPages);
    return sentence;
}

void Exporter::exportInteractively(const ExportTarget &target, ExportFormat format)
{
    if (!m_dialogs) {
        qCWarning(lcApp) << "export: no dialogs are installed to ask where to write";
        return;
    }
    const QString name = exportName(target);
    QString destination;
    if (format == ExportFormat::markdown) {
        const std::optional<QString> folder = m_dialogs->chooseFolder(name);
        if (!folder || folder->isEmpty())
            return;
        destination = QDir(*folder).filePath(name);
        if (QFileInfo::exists(destination)) {
            const ExportContent where(m_library.snapshot(), target);
            if (where.isInsideLibrary(destination)) {
                m_messages.report(VeltError(u"Velt doesn't replace anything inside the library: \u201C" + name +
                                                u"\u201D is already there. Choose a folder outside the library.",
                                            QStringLiteral("export destination exists inside the library: ") +
                                                destination));
                return;
            }
            if (!m_dialogs->confirmReplace(destination))
                return;
        }
    } else {
        const std::optional<QString> file =
            m_dialogs->chooseFile(name + u'.' + ExportFormats::fileExtension(format).value_or(QString()), format);
        if (!file || file->isEmpty())
            return;
        destination = *file;
    }
    exportTo(target, format, destination)
        .then(this,
              [this, name, format](const Result &result) {
                  m_messages.setStatusMessage(successSentence(name, format, result.emptyPages));
                  if (m_reveal)
                      m_reveal(result.destination);
              })
        .onFailed(this, [this](const VeltError &error) { m_messages.report(error); });
}

QFuture<Exporter::Result> Exporter::exportTo(const ExportTarget &target, ExportFormat format,
                                             const QString &destination)
{
    // The snapshot is taken after the open page's typing is written, so every format holds what the user sees.
    m_editor.flushPendingSave();
    auto run = std::make_shared<Run>();
    run->content = std::make_shared<ExportContent>(m_library.snapshot(), target);
    run->format = format;
    run->name = Naming::fileName(run->content->title());
    run->moment = m_clock.now();
    run->job = new Job(m_jobs, u"Exporting \u201C" + run->name + u"\u201D", this);
    // Reported at once: the status line follows only a job that has said how it goes, and a long export must
    // show from its first moment that it is under way.
    run->job->setProgress({std::nullopt, run->job->title() + u'\u2026'});
    run->promise.start();
    QFuture<Result> future = run->promise.future();
    const auto failed = [this, run](const VeltError &error) { fail(run, error); };
    const std::shared_ptr<ExportContent> content = run->content;

    switch (format) {
    case ExportFormat::markdown:
        offThread(
            this, [content, destination] { content->writeMarkdown(destination); return true; },
            [this, run, destination](bool) { finish(run, destination); }, failed);
        break;
    case ExportFormat::html:
        offThread(
            this, [content, destination] { writeDestination(*content, content->html(), destination); return true; },
            [this, run, destination](bool) { finish(run, destination); }, failed);
        break;
    case ExportFormat::docx:
        offThread(
            this,
            [content, destination, moment = run->moment] {
                writeDestination(*content, content->docx(moment), destination);
                return true;
            },
            [this, run, destination](bool) { finish(run, destination); }, failed);
        break;
    case ExportFormat::pdf:
        offThread(
            this, [content] { return content->html(); },
            [this, run, destination, failed](const QByteArray &html) {
                printThen(run, html, [this, run, destination, failed](const QByteArray &pdf) {
                    const std::shared_ptr<ExportContent> content = run->content;
                    offThread(
                        this, [content, pdf, destination] { writeDestination(*content, pdf, destination); return true; },
                        [this, run, destination](bool) { finish(run, destination); }, failed);
                });
            },
            failed);
        break;
    case ExportFormat::zip: {
        run->work = std::make_shared<WorkFolder>();
        run->work->path = QDir::temp().filePath(QStringLiteral("velt-export-") +
                                                QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        const QString work = run->work->path;
        const QString stem = work + u'/' + run->name;
        offThread(
            this,
            [content, work, stem, moment = run->moment] {
                content->writeMarkdown(work + QStringLiteral("/Markdown"));
                const QByteArray html = content->html();
                SafeWrite::write(html, stem + QStringLiteral(".html"));
                SafeWrite::write(content->docx(moment), stem + QStringLiteral(".docx"));
                return html;
            },
            [this, run, destination, stem, failed](const QByteArray &html) {
                printThen(run, html, [this, run, destination, stem, failed](const QByteArray &pdf) {
                    const std::shared_ptr<ExportContent> content = run->content;
                    const std::shared_ptr<WorkFolder> work = run->work;
                    const QString name = run->name;
                    offThread(
                        this,
                        [content, work, pdf, stem, name, destination] {
                            const auto removing = qScopeGuard([&work] { work->remove(); });
                            SafeWrite::write(pdf, stem + QStringLiteral(".pdf"));
                            ZipWriter zip;
                            zip.addContentsOf(work->path, name);
                            const QByteArray archive = zip.finish();
                            zip.throwIfTooBig();
                            writeDestination(*content, archive, destination);
                            return true;
                        },
                        [this, run, destination](bool) { finish(run, destination); }, failed);
                });
            },
            failed);
        break;
    }
    }
    return future;
}

void Exporter::printThen(const std::shared_ptr<Run> &run, const QByteArray &html,
                         std::function<void(const QByteArray &)> next)
{
    if (run->stopped())
        return fail(run, VeltError(QStringLiteral("The export was stopped.")));
    PDFRenderer *printer = m_pdf ? m_pdf : (m_editor.editor() ? m_editor.editor()->pdfRenderer() : nullptr);
    if (!printer)
        return fail(run, PDFRenderer::failure(QStringLiteral("no PDF printer is installed")));
    run->job->setProgress({std::nullopt, run->job->title() + QStringLiteral(": making the PDF\u2026")});
    QFuture<QByteArray> printing = printer->print(html);
    // A stopped export (the user's Stop, or the quit) ends its print at once: the printing program, and the
    // document staged for it with the notes' text, go with it rather than when the print would have ended.
    connect(run->job, &Job::finished, this, [printing](Job::Outcome outcome) mutable {
        if (outcome == Job::Outcome::cancelled)
            printing.cancel();
    });
    printing.then(this, [next = std::move(next)](const QByteArray &pdf) { next(pdf); })
        .onFailed(this, [this, run](const VeltError &error) { fail(run, error); })
        .onCanceled(this, [this, run] {
            if (run->stopped())
                finish(run, {});
            else
                fail(run, PDFRenderer::failure(QStringLiteral("the print was cancelled")));
        });
}

void Exporter::finish(const std::shared_ptr<Run> &run, const QString &destination)
{
    run->work.reset();
    if (run->stopped()) {
        run->promise.future().cancel();
        run->promise.finish();
        return;
    }
    run->job->succeed();
    run->promise.addResult(Result{destination, run->content->emptyPages()});
    run->promise.finish();
}

void Exporter::fail(const std::shared_ptr<Run> &run, const VeltError &error)
{
    // Every step that used the work folder has returned by now: it goes at once, not whenever the last
    // reference to it happens to be let go.
    if (run->work)
        run->work->remove();
    run->work.reset();
    if (run->promise.future().isFinished())
        return;
    if (run->job && !run->job->hasEnded())
        run->job->fail(error);
    run->promise.setException(std::make_exception_ptr(error));
    run->promise.finish();
}
