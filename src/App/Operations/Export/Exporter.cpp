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

// The archive of an Everything export in its parts, each compressed on its own: under the export's name the
// Markdown folder and the three documents, in the order a walk of one folder holding them all gives.
struct ArchiveParts {
    ZipWriter markdown;
    ZipWriter docx;
    ZipWriter html;

    static ArchiveParts make(ExportContent &content, const QString &work, const QString &name, const QByteArray &html,
                             const QDateTime &moment)
    {
        ArchiveParts parts;
        const QString markdown = work + QStringLiteral("/Markdown");
        content.writeMarkdown(markdown);
        parts.markdown.addContentsOf(markdown, name + QStringLiteral("/Markdown"));
        QDir(markdown).removeRecursively(); // held compressed from here on
        const QDateTime now = QDateTime::currentDateTime();
        parts.docx.add(name + u'/' + name + QStringLiteral(".docx"), content.docx(moment), now);
        parts.html.add(name + u'/' + name + QStringLiteral(".html"), html, now);
        return parts;
    }

    // The whole archive once the PDF is in.
    QByteArray join(const QString &name, const QByteArray &pdf) const
    {
        ZipWriter printed;
        printed.add(name + u'/' + name + QStringLiteral(".pdf"), pdf, QDateTime::currentDateTime());
        QList<QPair<QByteArray, const ZipWriter *>> order{{Naming::orderKey(QStringLiteral("Markdown")), &markdown},
                                                          {Naming::orderKey(name + QStringLiteral(".docx")), &docx},
                                                          {Naming::orderKey(name + QStringLiteral(".html")), &html},
                                                          {Naming::orderKey(name + QStringLiteral(".pdf")), &printed}};
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        ZipWriter zip;
        for (const auto &[key, part] : std::as_const(order))
            zip.append(*part);
        QByteArray archive = zip.finish();
        zip.throwIfTooBig();
        return archive;
    }
};

} // namespace

struct Exporter::Run {
    std::shared_ptr<ExportContent> content;
    ExportFormat format = ExportFormat::markdown;
    QString name;
    QDateTime moment;
    QPointer<Job> job;
    QPromise<Result> promise;
    std::shared_ptr<WorkFolder> work;
    // Steps running side by side (an Everything export's print and its other forms): the export ends, however
    // it ends, once the last of them has, and with the first failure among them.
    int partsLeft = 1;
    std::optional<VeltError> failure;
    QFuture<QByteArray> printing;
    QByteArray pdf;
    std::shared_ptr<const ArchiveParts> parts;

    bool stopped() const { return !job || job->hasEnded(); }
    // The PDF (also in the print's future) and the compressed parts are as large as the export: freeing them
    // would hold the window.
    void letGoOfParts()
    {
        if (printing.isValid())
            releaseOffThread(std::exchange(printing, {}));
        if (!pdf.isNull())
            releaseOffThread(std::exchange(pdf, {}));
        if (parts)
            releaseOffThread(std::exchange(parts, {}));
    }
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
    // The snapshot is taken after the open page's typing is written, and after the new and renamed pages on
    // their way to the disk are there, so every format holds what the user sees and finds each page's file.
    m_editor.settlePageWrites();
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
        offThread(
            this, [content] { return content->html(); },
            [this, run, destination, failed](const QByteArray &html) {
                // The print takes longest by far, so the other three forms are made and compressed beside it,
                // and only the PDF's own entry is left for when it comes.
                run->partsLeft = 2;
                printThen(run, html, [this, run, destination](const QByteArray &pdf) {
                    run->pdf = pdf;
                    partEnded(run, destination);
                });
                const std::shared_ptr<ExportContent> content = run->content;
                offThread(
                    this,
                    [content, work = run->work, html, name = run->name, moment = run->moment] {
                        return std::make_shared<ArchiveParts>(ArchiveParts::make(*content, work->path, name, html, moment));
                    },
                    [this, run, destination](std::shared_ptr<ArchiveParts> parts) {
                        run->parts = std::move(parts);
                        partEnded(run, destination);
                    },
                    failed);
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
    run->printing = printing;
    // A stopped export (the user's Stop, or the quit) ends its print at once: the printing program, and the
    // document staged for it with the notes' text, go with it rather than when the print would have ended.
    // The job reaches the print through the run only: a future it kept would keep the PDF for as long as the
    // job lives, and free it on this thread.
    connect(run->job, &Job::finished, this, [weak = std::weak_ptr<Run>(run)](Job::Outcome outcome) {
        if (const std::shared_ptr<Run> run = weak.lock(); run && outcome == Job::Outcome::cancelled)
            run->printing.cancel();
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

void Exporter::partEnded(const std::shared_ptr<Run> &run, const QString &destination)
{
    if (--run->partsLeft > 0)
        return;
    if (run->failure)
        return fail(run, *run->failure);
    if (run->stopped())
        return finish(run, {});
    const std::shared_ptr<ExportContent> content = run->content;
    const std::shared_ptr<WorkFolder> work = run->work;
    offThread(
        this,
        [content, work, parts = std::exchange(run->parts, {}), pdf = std::exchange(run->pdf, {}), name = run->name,
         destination] {
            const auto removing = qScopeGuard([&work] { work->remove(); });
            writeDestination(*content, parts->join(name, pdf), destination);
            return true;
        },
        [this, run, destination](bool) { finish(run, destination); }, [this, run](const VeltError &error) { fail(run, error); });
}

void Exporter::finish(const std::shared_ptr<Run> &run, const QString &destination)
{
    // A part stopped with the export: the others still running have the last word.
    if (run->partsLeft > 1) {
        --run->partsLeft;
        return;
    }
    // Every part has returned by now, so the work folder goes at once rather than with its last reference.
    if (run->work)
        run->work->remove();
    run->work.reset();
    run->letGoOfParts();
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
    // The first failure among parts running side by side stops the print and is said once the others end,
    // so that nothing of the work folder is still being written when it goes.
    if (run->partsLeft > 1) {
        --run->partsLeft;
        if (!run->failure)
            run->failure = error;
        run->printing.cancel();
        return;
    }
    // Every step that used the work folder has returned by now: it goes at once, not whenever the last
    // reference to it happens to be let go.
    if (run->work)
        run->work->remove();
    run->work.reset();
    run->letGoOfParts();
    if (run->promise.future().isFinished())
        return;
    const VeltError reported = run->failure.value_or(error);
    if (run->job && !run->job->hasEnded())
        run->job->fail(reported);
    run->promise.setException(std::make_exception_ptr(reported));
    run->promise.finish();
}
