#include "UI/BringNotes/BringNotesWindow.h"
#include "UI/BringNotes/ImportSettingsPane.h"

#include "App/Import/BringNotesController.h"
#include "App/Operations/OneNote/OneNoteImportController.h"
#include "App/Shell/AppModel.h"
#include "Platform/ProductSite.h"
#include "UI/MainWindow.h"
#include "UI/ViewHost.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

QLabel *wrapped(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *button(const QString &title, const QString &name, QWidget *parent)
{
    auto *result = new QPushButton(title, parent);
    result->setObjectName(name);
    return result;
}

void showText(QLabel *label, const std::optional<QString> &text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value() && !text->isEmpty());
}

// Qt's own dialog, where a file or a folder alike can be what is chosen (the desktop's dialogs take one kind).
// In its folder mode a selected file can't be taken, so that mode serves folders only; for both, the file mode
// takes a selected folder as it stands instead of opening it (a double click still opens it).
class FileOrFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    bool takesFolders = false;

protected:
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (takesFolders && chosen.size() == 1 && QFileInfo(chosen.first()).isDir()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

std::optional<QStringList> pick(QWidget *parent, const QString &title, const std::optional<QString> &start,
                                bool folders, bool files, bool several)
{
    FileOrFolderDialog dialog(parent, title, start.value_or(QString()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    if (folders && !files) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.takesFolders = folders;
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace

BringNotesWindow::BringNotesWindow(BringNotesController &wizard, QWidget *parent)
    : QWidget(parent), m_wizard(wizard)
{
    setObjectName(QStringLiteral("bringNotesWindow"));
    opener = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    build();
    connect(&m_wizard, &BringNotesController::changed, this, &BringNotesWindow::refresh);
    // Asked for again while showing: a source chosen in the settings goes to its tile at once.
    connect(&m_wizard, &BringNotesController::windowRequested, this, [this] {
        if (isVisible() && BringNotesController::pendingTile())
            m_wizard.start();
    });
    refresh();
}

QString BringNotesWindow::helpAddress() { return QStringLiteral("help@") + ProductSite::host(); }

void BringNotesWindow::build()
{
    auto *outer = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // The tiles.
    auto *tiles = new QWidget(m_pages);
    auto *tilesLayout = new QVBoxLayout(tiles);
    auto *heading = new QLabel(QStringLiteral("<h2>Bring your notes</h2>Choose where your notes are now."), tiles);
    tilesLayout->addWidget(heading);
    m_suggestion = wrapped(tiles, QStringLiteral("suggestion"));
    tilesLayout->addWidget(m_suggestion);
    m_tilesProblem = wrapped(tiles, QStringLiteral("tilesProblem"));
    tilesLayout->addWidget(m_tilesProblem);
    m_tiles = new QListWidget(tiles);
    m_tiles->setObjectName(QStringLiteral("tiles"));
    m_tiles->setWordWrap(true);
    m_tiles->setSpacing(2);
    tilesLayout->addWidget(m_tiles, 1);
    connect(m_tiles, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        m_wizard.choose(item->data(Qt::UserRole).toString());
    });
    connect(m_tiles, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        m_wizard.choose(item->data(Qt::UserRole).toString());
    });
    auto *tileButtons = new QHBoxLayout;
    auto *downloads = button(QStringLiteral("Look in Downloads for exports"), QStringLiteral("checkDownloads"), tiles);
    connect(downloads, &QPushButton::clicked, &m_wizard, &BringNotesController::checkDownloads);
    auto *bringIn = button(QStringLiteral("Bring In\u2026"), QStringLiteral("bringIn"), tiles);
    connect(bringIn, &QPushButton::clicked, this, [this] {
        if (!m_wizard.services().chooseAny)
            return;
        const QString folder = m_wizard.services().downloadsFolder;
        const auto items = m_wizard.services().chooseAny(folder.isEmpty() ? std::nullopt : std::optional(folder));
        if (items && !items->isEmpty())
            m_wizard.bring(*items);
    });
    tileButtons->addWidget(downloads);
    tileButtons->addStretch();
    tileButtons->addWidget(bringIn);
    tilesLayout->addLayout(tileButtons);
    m_pages->addWidget(tiles);

    // The steps of one tile.
    auto *steps = new QWidget(m_pages);
    auto *stepsLayout = new QVBoxLayout(steps);
    m_tileName = new QLabel(steps);
    m_tileName->setObjectName(QStringLiteral("tileName"));
    stepsLayout->addWidget(m_tileName);
    auto *columns = new QHBoxLayout;
    m_stepList = new QLabel(steps);
    m_stepList->setObjectName(QStringLiteral("stepList"));
    m_stepList->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_stepList->setMinimumWidth(200);
    columns->addWidget(m_stepList);
    auto *scroll = new QScrollArea(steps);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *bodyLayout = new QVBoxLayout(body);
    m_stepTitle = wrapped(body, QStringLiteral("stepTitle"));
    m_instruction = wrapped(body, QStringLiteral("instruction"));
    m_highlight = wrapped(body, QStringLiteral("highlight"));
    m_trouble = wrapped(body, QStringLiteral("trouble"));
    m_notice = wrapped(body, QStringLiteral("notice"));
    m_oneNoteStatus = wrapped(body, QStringLiteral("oneNoteStatus"));
    m_oneNoteStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QLabel *label : {m_stepTitle, m_instruction, m_highlight, m_notice, m_oneNoteStatus})
        bodyLayout->addWidget(label);
    m_oneNoteBooks = new QListWidget(body);
    m_oneNoteBooks->setObjectName(QStringLiteral("oneNoteNotebooks"));
    m_oneNoteBooks->setAccessibleName(QStringLiteral("OneNote notebooks"));
    bodyLayout->addWidget(m_oneNoteBooks);
    connect(m_oneNoteBooks, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (!m_wizard.oneNote())
            return;
        m_wizard.oneNote()->setNotebookSelected(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    m_oneClick = button(QString(), QStringLiteral("oneClick"), body);
    bodyLayout->addWidget(m_oneClick, 0, Qt::AlignLeft);
    connect(m_oneClick, &QPushButton::clicked, this, [this] {
        const QString item = m_oneClick->property("item").toString();
        if (item.isEmpty())
            return;
        m_wizard.setInputs({item});
        m_wizard.go(QStringLiteral("import"));
    });
    m_problemBox = new QWidget(body);
    auto *problemLayout = new QHBoxLayout(m_problemBox);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    m_problem = wrapped(m_problemBox, QStringLiteral("problem"));
    m_details = button(QStringLiteral("Details\u2026"), QStringLiteral("details"), m_problemBox);
    auto *problemHelp = button(QStringLiteral("Get Help\u2026"), QStringLiteral("problemHelp"), m_problemBox);
    connect(m_details, &QPushButton::clicked, this, &BringNotesWindow::showDetails);
    connect(problemHelp, &QPushButton::clicked, this, [this] { getHelp(); });
    problemLayout->addWidget(m_problem, 1);
    problemLayout->addWidget(m_details);
    problemLayout->addWidget(problemHelp);
    bodyLayout->addWidget(m_problemBox);
    m_stage = wrapped(body, QStringLiteral("stage"));
    bodyLayout->addWidget(m_stage);
    m_progress = new QProgressBar(body);
    m_progress->setObjectName(QStringLiteral("progress"));
    bodyLayout->addWidget(m_progress);
    m_report = wrapped(body, QStringLiteral("report"));
    bodyLayout->addWidget(m_report);
    m_notConvertedTitle = wrapped(body, QStringLiteral("notConvertedTitle"));
    bodyLayout->addWidget(m_notConvertedTitle);
    m_notConverted = new QListWidget(body);
    m_notConverted->setObjectName(QStringLiteral("notConverted"));
    m_notConverted->setWordWrap(true);
    bodyLayout->addWidget(m_notConverted);
    bodyLayout->addWidget(m_trouble);
    bodyLayout->addStretch();
    scroll->setWidget(body);
    columns->addWidget(scroll, 1);
    stepsLayout->addLayout(columns, 1);
    auto *stepButtons = new QHBoxLayout;
    m_back = button(QStringLiteral("Back"), QStringLiteral("back"), steps);
    connect(m_back, &QPushButton::clicked, &m_wizard, &BringNotesController::back);
    m_help = button(QStringLiteral("Get Help\u2026"), QStringLiteral("help"), steps);
    connect(m_help, &QPushButton::clicked, this, [this] { getHelp(); });
    m_stop = button(QStringLiteral("Stop"), QStringLiteral("stop"), steps);
    connect(m_stop, &QPushButton::clicked, &m_wizard, &BringNotesController::cancel);
    m_primary = button(QString(), QStringLiteral("primary"), steps);
    m_primary->setDefault(true);
    connect(m_primary, &QPushButton::clicked, &m_wizard, &BringNotesController::primary);
    stepButtons->addWidget(m_back);
    stepButtons->addWidget(m_help);
    stepButtons->addStretch();
    stepButtons->addWidget(m_stop);
    stepButtons->addWidget(m_primary);
    stepsLayout->addLayout(stepButtons);
    m_pages->addWidget(steps);
}

void BringNotesWindow::refresh()
{
    if (m_wizard.stage() == BringNotesController::Stage::choose) {
        m_pages->setCurrentIndex(0);
        refreshTiles();
    } else {
        m_pages->setCurrentIndex(1);
        refreshSteps();
    }
}

void BringNotesWindow::refreshTiles()
{
    showText(m_suggestion, m_wizard.suggestion());
    showText(m_tilesProblem, m_wizard.problem() ? std::optional(m_wizard.problem()->message) : std::nullopt);
    QStringList shown;
    for (int row = 0; row < m_tiles->count(); ++row)
        shown << m_tiles->item(row)->data(Qt::UserRole).toString();
    QStringList wanted;
    for (const ImportCatalog::Tile &tile : m_wizard.catalog().tiles)
        wanted << tile.id;
    if (shown == wanted && m_tiles->count() > 0)
        return;
    m_tiles->clear();
    for (const ImportCatalog::Tile &tile : m_wizard.catalog().tiles) {
        auto *item = new QListWidgetItem(tile.name + u'\n' + tile.summary + QStringLiteral(" \u00B7 ") + tile.time, m_tiles);
        item->setData(Qt::UserRole, tile.id);
    }
}

void BringNotesWindow::refreshSteps()
{
    const auto tile = m_wizard.tile();
    m_tileName->setText(QStringLiteral("<h2>") + (tile ? tile->name : QString()).toHtmlEscaped() + QStringLiteral("</h2>"));
    const QList<ConnectHelp::Step> steps = m_wizard.steps();
    QStringList rows;
    for (int index = 0; index < steps.size(); ++index) {
        const QString mark = m_wizard.completed().contains(steps[index].id) ? QStringLiteral("\u2713")
                             : index == m_wizard.stepIndex()                 ? QStringLiteral("\u25B6")
                                                                             : QStringLiteral("\u25CB");
        const QString text = mark + u' ' + QString::number(index + 1) + QStringLiteral(". ") + steps[index].title;
        rows << (index == m_wizard.stepIndex() ? QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>")
                                               : text.toHtmlEscaped());
    }
    m_stepList->setText(rows.join(QStringLiteral("<br>")));

    const auto step = m_wizard.step();
    m_stepTitle->setText(step ? QStringLiteral("<h3>") + step->title.toHtmlEscaped() + QStringLiteral("</h3>") : QString());
    showText(m_instruction, step ? std::optional(step->instruction) : std::nullopt);
    showText(m_highlight, step && step->highlight ? std::optional<QString>(QStringLiteral("Look for: ") + *step->highlight)
                                              : std::nullopt);
    QStringList trouble;
    if (step)
        for (const ConnectHelp::Trouble &note : step->trouble)
            trouble << note.problem + QStringLiteral(" \u2014 ") + note.fix;
    showText(m_trouble, trouble.isEmpty() ? std::nullopt : std::optional(trouble.join(u'\n')));
    showText(m_notice, m_wizard.notice());
    showText(m_oneNoteStatus, m_wizard.oneNoteStatus());
    refreshOneNoteBooks(step && step->id == u"pick" && m_wizard.tileID() == u"onenote" && m_wizard.oneNote());
    m_problemBox->setVisible(m_wizard.problem().has_value());
    if (const auto &problem = m_wizard.problem()) {
        m_problem->setText(problem->message);
        m_details->setVisible(problem->details.has_value());
    }

    // On "choose", what was found waits one click away: an export in Downloads, else a known vault.
    const bool choosing = step && step->id == u"choose";
    QString item;
    if (choosing) {
        if (const auto found = m_wizard.suggestedExport())
            item = *found;
        else if (m_wizard.tileID() == u"obsidian" && !m_wizard.vaults().isEmpty())
            item = m_wizard.vaults().first();
    }
    m_oneClick->setProperty("item", item);
    m_oneClick->setText(QStringLiteral("Import ") + QChar(0x201C) + QFileInfo(item).fileName() + QChar(0x201D));
    m_oneClick->setVisible(!item.isEmpty());

    const bool importStep = step && step->id == u"import";
    const auto &progress = m_wizard.progress();
    m_stage->setVisible(importStep && progress);
    m_progress->setVisible(importStep && progress);
    if (progress) {
        m_stage->setText(progress->stage);
        // A count of bytes may pass what a bar holds: it then moves in larger steps.
        const qsizetype step = progress->total / std::numeric_limits<int>::max() + 1;
        m_progress->setRange(0, progress->total > 0 ? int(progress->total / step) : 0);
        m_progress->setValue(int(progress->done / step));
    }

    const bool done = step && step->id == u"done";
    const auto report = m_wizard.report();
    m_report->setVisible(done && report);
    m_notConvertedTitle->setVisible(done && report && !report->notConverted.isEmpty());
    m_notConverted->setVisible(done && report && !report->notConverted.isEmpty());
    if (report) {
        m_report->setText(report->lines.join(u'\n'));
        m_notConvertedTitle->setText(BringNotesController::notConvertedTitle(int(report->notConverted.size())));
        m_notConverted->clear();
        m_notConverted->addItems(report->notConverted);
    }
    m_help->setVisible(done);
    m_stop->setVisible(m_wizard.importing());
    m_primary->setText(m_wizard.primaryLabel());
    m_primary->setEnabled(!(importStep && m_wizard.importing()));
}

void BringNotesWindow::refreshOneNoteBooks(bool picking)
{
    m_oneNoteBooks->setVisible(picking);
    if (!picking)
        return;
    const OneNoteImportController &oneNote = *m_wizard.oneNote();
    const QSignalBlocker quiet(m_oneNoteBooks);
    // Rebuilt only when the list itself changed, so a tick doesn't lose the keyboard's place.
    QStringList ids;
    for (const ONItem &notebook : oneNote.notebooks())
        ids << notebook.id;
    QStringList shown;
    for (int row = 0; row < m_oneNoteBooks->count(); ++row)
        shown << m_oneNoteBooks->item(row)->data(Qt::UserRole).toString();
    if (shown != ids) {
        m_oneNoteBooks->clear();
        for (const ONItem &notebook : oneNote.notebooks()) {
            auto *item = new QListWidgetItem(notebook.name, m_oneNoteBooks);
            item->setData(Qt::UserRole, notebook.id);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int row = 0; row < m_oneNoteBooks->count(); ++row) {
        QListWidgetItem *item = m_oneNoteBooks->item(row);
        const bool on = oneNote.selected().contains(item->data(Qt::UserRole).toString());
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

void BringNotesWindow::showDetails()
{
    const auto &problem = m_wizard.problem();
    if (!problem || !problem->details)
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Details"), problem->message,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("problemDetails"));
    box->setDetailedText(*problem->details);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void BringNotesWindow::getHelp(bool ask)
{
    const BringNotesController::Email email = m_wizard.helpEmail();
    const QUrl link = email.mailto(helpAddress());
    if (!ask) {
        opener(link);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Get Help"),
                                QStringLiteral("Velt will open this e-mail to ") + helpAddress() +
                                    QStringLiteral(" in your mail program. Add anything that helps before you send it."),
                                QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("helpEmail"));
    box->setDetailedText(QStringLiteral("Subject: ") + email.subject + QStringLiteral("\n\n") + email.body);
    QPushButton *write = box->addButton(QStringLiteral("Open in Mail"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, write, link](QAbstractButton *clicked) {
        if (clicked == write)
            opener(link);
    });
    box->open();
}

void BringNotesWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_wizard.start();
}

void BringNotesWindow::closeEvent(QCloseEvent *event)
{
    m_wizard.cancel();
    m_wizard.setWindowActive(false);
    QWidget::closeEvent(event);
}

void BringNotesWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange)
        m_wizard.setWindowActive(isActiveWindow() && isVisible());
    QWidget::changeEvent(event);
}

namespace BringNotesViews {

void install(ViewHost &host, AppModel &model)
{
    BringNotesController &wizard = model.bringNotes();
    QWidget *parent = &host.window();
    wizard.services().choose = [parent](ImportSource source, const std::optional<QString> &start) {
        return pick(parent->window(), QStringLiteral("Choose What to Import"), start, ImportSources::picksFolders(source),
                    ImportSources::picksFiles(source), ImportSources::allowsMultiple(source));
    };
    wizard.services().chooseAny = [parent](const std::optional<QString> &start) {
        return pick(parent->window(), QStringLiteral("Choose an export (a file or folder). Velt works out which app it came from."),
                    start, true, true, true);
    };
    host.addWindow(QStringLiteral("bring-notes"), [&wizard] { return new BringNotesWindow(wizard); });
    host.addSettingsPane(
        50, QStringLiteral("Import"),
        [&wizard, &model] { return new ImportSettingsPane(ImportSettings(wizard, model.sheets(), model.prefs())); },
        QStringLiteral("document-import"));
    QObject::connect(&wizard, &BringNotesController::windowRequested, &host.window(),
                     [&host] { host.openWindow(QStringLiteral("bring-notes")); });
    QObject::connect(&wizard, &BringNotesController::importedOpened, &host.window(),
                     [&host] { AppWindows::bringToFront(&host.window()); });
}

} // namespace BringNotesViews
