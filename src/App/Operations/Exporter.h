#pragma once

#include "Export/ExportFormat.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class EditorSession;
class ExportContent;
class ExportDialogs;
class JobRegistry;
class LibrarySession;
class Messages;
class PDFRenderer;
class VeltError;

// Takes a page with its subpages, a section, a group or a notebook out of the library as a Markdown folder, one
// HTML file, a PDF, a Word document or a zip of all four. The open page's pending edit is written first, so the
// export holds what the user sees; the reading, rendering, packaging and archiving then run on the pool from the
// snapshot taken at that moment, and only the dialogs and the printing view stay on the main thread. It never
// writes into the library except new files where the user chose a folder inside it, and the zip's work folder
// is removed however the export ends.
// Thread: main thread. Failure: exportTo's future fails with the VeltError (a SafeWrite or copy sentence,
// ZipWriter::TooBig, "The PDF could not be created."); exportInteractively hands it to Messages::report.
class Exporter : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString destination;
        // Pages whose file could not be read, exported with an empty body.
        int emptyPages = 0;
    };

    // `reveal` shows a written file or folder in the file manager.
    Exporter(LibrarySession &library, EditorSession *editor, Messages &messages, JobRegistry &jobs,
             ExportDialogs &dialogs, Clock &clock, std::function<void(const QString &)> reveal,
             QObject *parent = nullptr);
    ~Exporter() override;

    // The web engine's printer, installed by the application; without one a PDF fails with its sentence.
    void setPDFRenderer(PDFRenderer *renderer) { m_pdf = renderer; }

    // Asks where to write, then exports in the background. Cancelling writes nothing and says nothing;
    // success sets the status and reveals the result.
    void exportInteractively(const ExportTarget &target, ExportFormat format);
    // Writes the export at `destination`: the folder for Markdown, the file for every other format.
    QFuture<Result> exportTo(const ExportTarget &target, ExportFormat format, const QString &destination);

    // The target's title in the current snapshot, and the file name made of it.
    QString title(const ExportTarget &target) const;
    QString exportName(const ExportTarget &target) const;

    // "Exported Plan as PDF." and, when pages came out empty, how many.
    static QString successSentence(const QString &name, ExportFormat format, int emptyPages);

private:
    struct Run;
    void printThen(const std::shared_ptr<Run> &run, const QByteArray &html,
                   std::function<void(const QByteArray &pdf)> next);
    void finish(const std::shared_ptr<Run> &run, const QString &destination);
    void fail(const std::shared_ptr<Run> &run, const VeltError &error);

    LibrarySession &m_library;
    QPointer<EditorSession> m_editor;
    Messages &m_messages;
    JobRegistry &m_jobs;
    ExportDialogs &m_dialogs;
    Clock &m_clock;
    std::function<void(const QString &)> m_reveal;
    PDFRenderer *m_pdf = nullptr;
};
