#include "UI/BringNotes/BringNotesWindow.h"
#include "UI/BringNotes/ImportSettingsPane.h"

#include "App/Core/ThemePalette.h"
#include "App/Core/WindowState.h"
#include "App/Import/BringNotesController.h"
#include "UI/AppWindows.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/BringNotes/ImportStepsView.h"
#include "UI/BringNotes/ImportTilesView.h"
#include "UI/KeysAfterClosing.h"
#include "UI/CardButton.h"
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

BringNotesWindow::BringNotesWindow(BringNotesController &wizard, const ThemePalette &palette, QWidget *parent)
    : QWidget(parent), m_wizard(wizard), m_palette(palette)
{
    setObjectName(QStringLiteral("bringNotesWindow"));
    setWindowTitle(QStringLiteral("Bring Your Notes"));
    setMinimumSize(780, 560);
    resize(880, 640);
    setAutoFillBackground(true);
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, PanelStyle::colour(palette.editor));
    colours.setColor(QPalette::WindowText, PanelStyle::colour(palette.text));
    setPalette(colours);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto strip = [this, &palette](QBoxLayout *row, int vertical) {
        auto *holder = new QWidget(this);
        holder->setAutoFillBackground(true);
        QPalette fill = holder->palette();
        fill.setColor(QPalette::Window, PanelStyle::colour(palette.panel));
        holder->setPalette(fill);
        holder->setLayout(row);
        row->setContentsMargins(24, vertical, 24, vertical);
        return holder;
    };
    auto divider = [this] {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        return line;
    };

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(CardButton::symbol(QStringLiteral("document-import"), 28, this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = PanelStyle::label(QStringLiteral("Bring your notes"), PanelStyle::font(1.4, true),
                                      PanelStyle::colour(palette.text), this);
    title->setObjectName(QStringLiteral("bringTitle"));
    titles->addWidget(title);
    m_subtitle = PanelStyle::label(QString(), PanelStyle::callout(), PanelStyle::colour(palette.secondary), this);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    column->addWidget(strip(header, 14));
    column->addWidget(divider());

    m_screens = new QStackedWidget(this);
    m_tiles = new ImportTilesView(m_wizard, palette, m_screens);
    m_tiles->onFinish = [this] { close(); };
    m_steps = new ImportStepsView(m_wizard, palette, m_screens);
    m_steps->onFinish = [this] { close(); };
    m_screens->addWidget(m_tiles);
    m_screens->addWidget(m_steps);
    column->addWidget(m_screens, 1);
    column->addWidget(divider());

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    m_back = new QPushButton(QIcon::fromTheme(QStringLiteral("go-previous")), QStringLiteral("Back"), this);
    m_back->setObjectName(QStringLiteral("back"));
    connect(m_back, &QPushButton::clicked, &m_wizard, &BringNotesController::back);
    m_another = new QPushButton(QStringLiteral("Choose a different app"), this);
    m_another->setObjectName(QStringLiteral("chooseAnother"));
    connect(m_another, &QPushButton::clicked, &m_wizard, &BringNotesController::chooseAnother);
    auto *help = new QPushButton(QIcon::fromTheme(QStringLiteral("help-browser")), QStringLiteral("Get help"), this);
    help->setObjectName(QStringLiteral("getHelp"));
    connect(help, &QPushButton::clicked, this, [this] { getHelp(); });
    for (QPushButton *button : {m_back, m_another, help})
        button->setAutoDefault(false);
    footer->addWidget(m_back);
    footer->addWidget(m_another);
    footer->addStretch(1);
    footer->addWidget(help);
    column->addWidget(strip(footer, 12));

    connect(&m_wizard, &BringNotesController::changed, this, &BringNotesWindow::refresh);
    // Asked for again while showing: a source chosen in the settings goes to its tile at once.
    connect(&m_wizard, &BringNotesController::windowRequested, this, [this] {
        if (isVisible() && BringNotesController::pendingTile())
            m_wizard.start();
    });
    refresh();
}

QString BringNotesWindow::helpAddress() { return QStringLiteral("help@") + ProductSite::host(); }

QString BringNotesWindow::subtitle(const BringNotesController &wizard)
{
    const auto tile = wizard.tile();
    if (!tile)
        return QStringLiteral("Which app are you coming from?");
    if (tile->id == u"onenote")
        return QStringLiteral("OneNote · each OneNote notebook becomes a Velt notebook");
    if (tile->id == u"fresh")
        return tile->name;
    const QString from = tile->id == u"files" ? QStringLiteral("your files") : tile->name;
    return tile->name + QStringLiteral(" · a new notebook, “From ") + from + QStringLiteral("”");
}

void BringNotesWindow::refresh()
{
    const bool steps = m_wizard.stage() == BringNotesController::Stage::steps;
    m_screens->setCurrentWidget(steps ? static_cast<QWidget *>(m_steps) : m_tiles);
    m_subtitle->setText(subtitle(m_wizard));
    m_back->setVisible(steps);
    m_another->setVisible(steps);
}

EmailPreview *BringNotesWindow::getHelp()
{
    const BringNotesController::Email email = m_wizard.helpEmail();
    auto *sheet = new EmailPreview(email.subject, email.body,
                                   QStringLiteral("This opens an email to ") + helpAddress() +
                                       QStringLiteral(" in your mail app. Here is exactly what it contains — never your "
                                                      "notes or keys."),
                                   helpAddress(), m_palette, this, mail);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    AppWindows::placeOver(sheet, this);
    sheet->open();
    return sheet;
}

void BringNotesWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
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

void usePickers(BringNotesController &wizard, std::function<QWidget *()> over)
{
    wizard.services().choose = [over](ImportSource source, const std::optional<QString> &start) {
        return pick(over(), QStringLiteral("Choose What to Import"), start, ImportSources::picksFolders(source),
                    ImportSources::picksFiles(source), ImportSources::allowsMultiple(source));
    };
    wizard.services().chooseAny = [over](const std::optional<QString> &start) {
        return pick(over(), QStringLiteral("Choose an export (a file or folder). Velt works out which app it came from."),
                    start, true, true, true);
    };
}

void install(ViewHost &host, AppModel &model)
{
    BringNotesController &wizard = model.bringNotes();
    QWidget *parent = &host.window();
    usePickers(wizard, [parent] { return parent->window(); });
    // Start fresh closes the window on the page it opens for typing: what is typed right after the click is
    // for that page, even when it still reaches the closing window.
    host.addWindow(QStringLiteral("bring-notes"), [&wizard, &model, parent] {
        auto *window = new BringNotesWindow(wizard, model.window().palette());
        KeysAfterClosing::passOnFrom(*parent, *window);
        return window;
    });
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
