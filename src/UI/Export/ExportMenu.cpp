/*
 * Adds an export submenu to the menus of sections, groups and notebooks, and gives the exporter
 * the dialogs and the folder reveal it works with. install() parents one dialogs object to the
 * host's window, hands the exporter a pointer to it and a callback, and takes both back when that
 * object is destroyed. A chosen format goes to the exporter together with the menu's target. The
 * dialogs answer with a path, or with nothing after a cancel, and share one remembered folder, so
 * the next export starts where the last accepted one went.
 */
#include "UI/Export/ExportMenu.h"

#include "App/Library/LibrarySession.h"
#include "App/Operations/Export/Exporter.h"
#include "App/Shell/AppModel.h"
#include "Platform/ShowInFolder.h"
#include "UI/MainWindow.h"
#include "UI/ViewHost.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

ExportMenu::ExportMenu(Exporter &exporter, const ExportTarget &target, QWidget *parent)
    : QMenu(QStringLiteral("Export"), parent)
{
    setObjectName(QStringLiteral("exportMenu"));
    for (const ExportFormat format : ExportFormats::all()) {
        QAction *action = addAction(ExportFormats::label(format) + u'\u2026');
        action->setObjectName(ExportFormats::raw(format));
        // Plain text: a label's "&" is no mnemonic here.
        action->setText(action->text().replace(u'&', QLatin1String("&&")));
        // Target and format are captured by copy because the caller's target may be a temporary,
        // as it is in install(). The exporter is captured by reference and must outlive the menu.
        connect(action, &QAction::triggered, this,
                [&exporter, target, format] { exporter.exportInteractively(target, format); });
    }
}

// The window is the QObject parent as well as the parent of the dialogs, so this object is deleted
// with it and m_window needs no null check.
ExportFileDialogs::ExportFileDialogs(QWidget *window) : QObject(window), m_window(window) {}

QString ExportFileDialogs::startFolder() const
{
    // Checked again on each call, since the folder may have been removed or unmounted after the
    // last export. The documents path gets the same test, because Qt can return a location that
    // doesn't exist; home is the last resort.
    if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir())
        return m_lastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

std::optional<QString> ExportFileDialogs::chooseFolder(const QString &exportName)
{
    QFileDialog dialog(m_window, QStringLiteral("Export"), startFolder());
    dialog.setObjectName(QStringLiteral("exportFolderDialog"));
    // Set ahead of the other properties: the label text, the layout and the extra row below belong
    // to Qt's own dialog widget.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Export Here"));
    auto *message = new QLabel(u"Choose a folder; \u201C" + exportName + u"\u201D will be written inside it.", &dialog);
    message->setObjectName(QStringLiteral("exportMessage"));
    message->setWordWrap(true);
    // Qt's dialog lays itself out in a grid, so the message takes a new last row across all its
    // columns.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Stored after acceptance, so a cancel keeps the earlier folder. Here the choice itself is
    // remembered, while chooseFile() remembers the parent: /home/a/Docs/Trip.zip leaves
    // /home/a/Docs.
    m_lastFolder = dialog.selectedFiles().constFirst();
    return m_lastFolder;
}

std::optional<QString> ExportFileDialogs::chooseFile(const QString &suggestedName, ExportFormat format)
{
    // One path carries both the starting folder and the proposed name, which the dialog splits
    // again.
    QFileDialog dialog(m_window, QStringLiteral("Export"), QDir(startFolder()).filePath(suggestedName));
    dialog.setObjectName(QStringLiteral("exportFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (const std::optional<QString> extension = ExportFormats::fileExtension(format)) {
        dialog.setNameFilter(ExportFormats::label(format) + QStringLiteral(" (*.") + *extension + u')');
        // Completes a name typed without a suffix: with the extension zip, "Trip" comes back as
        // "Trip.zip". A format without an extension gets neither filter nor suffix.
        dialog.setDefaultSuffix(*extension);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString file = dialog.selectedFiles().constFirst();
    m_lastFolder = QFileInfo(file).path();
    return file;
}

bool ExportFileDialogs::confirmReplace(const QString &folder)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Export"),
                    u"\u201C" + QFileInfo(folder).fileName() + u"\u201D already exists in this folder.",
                    QMessageBox::Cancel, m_window);
    box.setInformativeText(QStringLiteral("The exported pages and attachments replace those of the same names in it; "
                                          "everything else in it stays."));
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    // Enter and Escape both land on Cancel, so replacing takes a deliberate choice; whatever ends
    // the box other than Replace returns false.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == replace;
}

namespace ExportViews {

void install(ViewHost &host, AppModel &model)
{
    Exporter &exporter = model.exporter();
    auto *dialogs = new ExportFileDialogs(&host.window());
    // A child of the dialogs object, so both end together. The reveal callback holds a bare
    // pointer to it, which is why that callback is cleared along with the dialogs.
    auto *reveal = new ShowInFolder(
        QDBusConnection::sessionBus(), [](const QUrl &folder) { QDesktopServices::openUrl(folder); }, dialogs);
    exporter.setDialogs(dialogs);
    exporter.setReveal([reveal](const QString &path) { reveal->show(path); });
    // The window goes before the model: the exporter must not reach its dialogs afterwards.
    QObject::connect(dialogs, &QObject::destroyed, &exporter, [&exporter] {
        exporter.setDialogs(nullptr);
        exporter.setReveal({});
    });
    // The id is looked up in the snapshot at the time of the call. An id found in none of the
    // three maps returns before the separator is added, so the menu stays as it was.
    host.addFolderMenuItems([&exporter, &model](QMenu *menu, const QString &id) {
        const LibrarySnapshot &snapshot = model.library().snapshot();
        ExportTarget::Kind kind;
        if (snapshot.sectionsByID.contains(id))
            kind = ExportTarget::Kind::section;
        else if (snapshot.groupsByID.contains(id))
            kind = ExportTarget::Kind::group;
        else if (snapshot.notebooksByID.contains(id))
            kind = ExportTarget::Kind::notebook;
        else
            return;
        menu->addSeparator();
        // addMenu() doesn't take ownership of a submenu; passing the menu as parent is what
        // deletes it.
        menu->addMenu(new ExportMenu(exporter, {kind, id}, menu));
    });
}

} // namespace ExportViews
