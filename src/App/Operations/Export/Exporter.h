#pragma once

#include "Export/ExportFormat.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct AppServices;
class Clock;
class EditorSession;
class ExportContent;
class ExportDialogs;
class JobRegistry;
class LibrarySession;
class Messages;
class PDFRenderer;
class Selection;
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

    Exporter(LibrarySession &library, Selection &selection, EditorSession &editor, Messages &messages,
             JobRegistry &jobs, Clock &clock, QObject *parent = nullptr);
    ~Exporter() override;

    // The menu bar's and the palette's export commands, one per target and format, for what is selected.
    void registerWith(AppServices &services);

    // What the window brings, installed once it exists: the dialogs that ask where to write (without them an
    // interactive export does nothing), what shows a written file in the file manager, and a printer in place
    // of the editor's web engine (tests; with neither, a PDF fails with its sentence). Each must outlive the
    // exporter or be replaced.
    void setDialogs(ExportDialogs *dialogs) { m_dialogs = dialogs; }
    void setReveal(std::function<void(const QString &)> reveal) { m_reveal = std::move(reveal); }
    void setPDFRenderer(PDFRenderer *renderer) { m_pdf = renderer; }

    // The selected page, section or notebook of that kind; nothing when none is selected.
    std::optional<ExportTarget> selected(ExportTarget::Kind kind) const;

    // Asks where to write, then exports in the background, its progress in the status line while it runs.
    // Cancelling writes nothing and says nothing; success sets the status and reveals the result.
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
    void partEnded(const std::shared_ptr<Run> &run, const QString &destination);
    void finish(const std::shared_ptr<Run> &run, const QString &destination);
    void fail(const std::shared_ptr<Run> &run, const VeltError &error);

    LibrarySession &m_library;
    Selection &m_selection;
    EditorSession &m_editor;
    Messages &m_messages;
    JobRegistry &m_jobs;
    Clock &m_clock;
    ExportDialogs *m_dialogs = nullptr;
    std::function<void(const QString &)> m_reveal;
    PDFRenderer *m_pdf = nullptr;
};
