#pragma once

#include "App/Operations/Export/ExportDialogs.h"
#include "Export/ExportFormat.h"

#include <QMenu>
#include <QObject>

class AppModel;
class Exporter;
class ViewHost;

// The "Export" menu of one page, section, group or notebook: the five formats in their order, "Markdown…" to
// "Everything (ZIP)…", none ever disabled; choosing one asks where to write and exports. It shows no result of
// its own: the exporter reports through the status line and the alert.
// Thread: main thread only. Failure: none; the exporter reports what fails.
class ExportMenu : public QMenu {
    Q_OBJECT
public:
    ExportMenu(Exporter &exporter, const ExportTarget &target, QWidget *parent = nullptr);
};

// Where an export goes, asked with Qt's own file dialogs (a desktop's dialog would hide the folder dialog's
// "Export Here" and its message); the save dialog asks before replacing a file, and adding to an existing
// Markdown folder is asked about first.
// Thread: main thread only. Failure: none; a cancelled dialog is nothing.
class ExportFileDialogs : public QObject, public ExportDialogs {
    Q_OBJECT
public:
    explicit ExportFileDialogs(QWidget *window);

    std::optional<QString> chooseFolder(const QString &exportName) override;
    std::optional<QString> chooseFile(const QString &suggestedName, ExportFormat format) override;
    bool confirmReplace(const QString &folder) override;

private:
    QString startFolder() const;
    QWidget *m_window;
    QString m_lastFolder;
};

namespace ExportViews {
// The export's part of the window: its dialogs and the file manager's reveal for the exporter, and the
// "Export" menu at the end of every notebook's, group's and section's menu (the page menu's own "Export"
// submenu runs the export commands).
void install(ViewHost &host, AppModel &model);
} // namespace ExportViews
