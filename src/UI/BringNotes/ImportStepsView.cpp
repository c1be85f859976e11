/*
 * Draws the current step of an import wizard and passes the user's clicks back to it. The
 * constructor builds the widgets once; after that, each changed signal from the controller runs
 * refresh, which reads the wizard's state again and sets texts, visibility and enabled states from
 * it. Clicks call the controller and don't touch the widgets themselves, apart from the fold-out
 * list in the report. Two parts are rebuilt only when their content differs: the offers of the
 * "choose" step and the list of OneNote notebooks. The controller is held by reference and must
 * outlive the view.
 */
#include "UI/BringNotes/ImportStepsView.h"

#include "App/Import/BringNotesController.h"
#include "App/Operations/OneNote/OneNoteImportController.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/RailMarker.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/ConnectAI/StepIllustration.h"

#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// Makes an empty label that refresh fills later. Plain text format matters because the wizard's
// texts can hold file or notebook names, and a "<" in them must show as typed instead of starting
// markup.
QLabel *stepsLabel(const QString &name, const QFont &font, const QColor &colour, QWidget *parent)
{
    QLabel *label = PanelStyle::label(QString(), font, colour, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A count that may pass what a bar holds is shown in larger steps; done past total fills it, no total leaves
// it empty.
void fillBar(QProgressBar *bar, qsizetype done, qsizetype total)
{
    // A range of 0 to 0 would turn QProgressBar into a moving busy indicator, so an unknown total
    // uses 0 to 1 with the value at 0.
    if (total < 1) {
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    // QProgressBar counts in int. For a total of 5,000,000,000 the division gives 2, so unit is 3
    // and the range ends at 1,666,666,666. Ordinary totals give unit 1 and show exact counts.
    const qsizetype unit = total / std::numeric_limits<int>::max() + 1;
    bar->setRange(0, int(total / unit));
    // Clamped before it is scaled, so 7 done of 5 shows as 5, and a negative count as 0. setValue
    // ignores values outside the range, which would leave the bar at its old position.
    bar->setValue(int(std::clamp<qsizetype>(done, 0, total) / unit));
}

ThemePalette desktopPalette()
{
    // Lightness runs from 0 to 255, so 128 splits it in half: a window colour of #202020 has
    // lightness 32 and counts as dark, #f0f0f0 has 240 and counts as light.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark ? ThemePalette::graphite() : ThemePalette::lightPalettes().first();
}

} // namespace

// The desktop's look is read once, here. The palette is copied into the view, so a later switch
// between light and dark doesn't recolour it.
ImportStepsView::ImportStepsView(BringNotesController &wizard, QWidget *parent)
    : ImportStepsView(wizard, desktopPalette(), parent)
{
}

ImportStepsView::ImportStepsView(BringNotesController &wizard, const ThemePalette &palette, QWidget *parent)
    : QWidget(parent), m_wizard(wizard), m_palette(palette)
{
    setObjectName(QStringLiteral("importSteps"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildRail());
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);
    row->addWidget(buildDetailScroll(), 1);

    // m_detail exists from buildDetailScroll on, so that call has to come before this line. The
    // order of the build calls below is the order of the parts from top to bottom.
    auto *detail = new QVBoxLayout(m_detail);
    detail->setContentsMargins(24, 24, 24, 24);
    detail->setSpacing(14);
    buildHeading(detail);
    buildExtras(detail);
    buildReport(detail);

    m_illustration = new StepIllustration(m_palette, m_detail);
    m_illustration->setMaximumWidth(420);
    detail->addWidget(m_illustration);

    buildButtons(detail);

    m_trouble = new TroubleView(m_palette, [this](const QString &page) { open(page); }, m_detail);
    m_trouble->setObjectName(QStringLiteral("trouble"));
    detail->addWidget(m_trouble);

    connect(&m_wizard, &BringNotesController::changed, this, &ImportStepsView::refresh);
    // The signal reports changes from now on, so the first state is drawn by hand. This must stay
    // last, since refresh uses nearly every widget built above without a null check.
    refresh();
}

// Defined here because the header only forward-declares RailRows, and unique_ptr needs the
// complete type to delete it.
ImportStepsView::~ImportStepsView() = default;

QWidget *ImportStepsView::buildRail()
{
    const ThemePalette &p = m_palette;
    auto *rail = new QWidget(this);
    rail->setObjectName(QStringLiteral("stepRail"));
    rail->setFixedWidth(230);
    // A plain child widget doesn't paint its palette's Window colour by itself; without this the
    // rail's own colour set below would not show.
    rail->setAutoFillBackground(true);
    QPalette railColours = rail->palette();
    railColours.setColor(QPalette::Window,
                         QColor::fromRgb(QRgb(Theme::mix(p.panel, p.editor, 0.6))));
    rail->setPalette(railColours);
    m_rail = std::make_unique<RailRows>(m_palette, rail);
    return rail;
}

QScrollArea *ImportStepsView::buildDetailScroll()
{
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always there, the text column keeps its width when a step grows past the
    // window, so wrapped lines don't jump between steps.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *holder = new QWidget(scroll);
    auto *holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    m_detail = new QWidget(holder);
    holderColumn->addWidget(m_detail);
    // The scroll area stretches holder to the full viewport height. This stretch absorbs the
    // surplus, so m_detail keeps its natural height at the top and its parts aren't spread apart.
    holderColumn->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

void ImportStepsView::buildHeading(QVBoxLayout *detail)
{
    const ThemePalette &p = m_palette;
    auto *header = new QHBoxLayout;
    m_counter = stepsLabel(QStringLiteral("stepCounter"), PanelStyle::weighted(PanelStyle::caption(), 1.0, true),
                           PanelStyle::colour(p.accent), m_detail);
    m_counter->setWordWrap(false);
    header->addWidget(m_counter);
    header->addStretch(1);
    QPushButton *stepHelp = PanelStyle::linkButton(QStringLiteral("Help with this step"), p, m_detail);
    stepHelp->setObjectName(QStringLiteral("stepHelp"));
    stepHelp->setFont(PanelStyle::caption());
    // Asks for the step at the click, because this one button serves each step in turn and a
    // captured link would go stale.
    connect(stepHelp, &QPushButton::clicked, this, [this] {
        if (const auto current = m_wizard.step())
            open(current->helpLink);
    });
    header->addWidget(stepHelp);
    detail->addLayout(header);
    m_title = stepsLabel(QStringLiteral("stepTitle"), PanelStyle::font(1.2, true), PanelStyle::colour(p.text), m_detail);
    detail->addWidget(m_title);
    m_instruction = stepsLabel(QStringLiteral("instruction"), PanelStyle::font(1.0), PanelStyle::colour(p.secondary), m_detail);
    detail->addWidget(m_instruction);
    m_notice = stepsLabel(QStringLiteral("notice"), PanelStyle::callout(), PanelStyle::colour(p.text), m_detail);
    detail->addWidget(m_notice);
    m_problem = new ProblemBox(m_detail);
    m_problem->setObjectName(QStringLiteral("problem"));
    detail->addWidget(m_problem);
}

// The step's own controls, and the OneNote import's notebooks, progress and stop.
void ImportStepsView::buildExtras(QVBoxLayout *detail)
{
    const ThemePalette &p = m_palette;
    m_extras = new QWidget(m_detail);
    m_extras->setObjectName(QStringLiteral("extras"));
    // Constructed with m_extras as parent, the layout installs itself there. refreshExtras fetches
    // it back through layout() and casts it to QVBoxLayout, so the type must not change here
    // without changing it there.
    new QVBoxLayout(m_extras);
    m_extras->layout()->setContentsMargins(0, 0, 0, 0);
    m_extras->layout()->setSpacing(8);
    detail->addWidget(m_extras);
    m_oneNoteStatus = stepsLabel(QStringLiteral("oneNoteStatus"), PanelStyle::callout(), PanelStyle::colour(p.text), m_detail);
    m_oneNoteStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    detail->addWidget(m_oneNoteStatus);
    m_oneNoteBooks = new QListWidget(m_detail);
    m_oneNoteBooks->setObjectName(QStringLiteral("oneNoteNotebooks"));
    m_oneNoteBooks->setAccessibleName(QStringLiteral("OneNote notebooks"));
    // itemChanged fires for ticks set by code as well as by the user, which is why
    // refreshOneNoteBooks blocks the list's signals while it works. The controller is checked
    // because it can be absent.
    connect(m_oneNoteBooks, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_wizard.oneNote())
            m_wizard.oneNote()->setNotebookSelected(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    detail->addWidget(m_oneNoteBooks);
    m_pickButton = PanelStyle::accentButton(QString(), p, m_detail);
    m_pickButton->setObjectName(QStringLiteral("pickButton"));
    // The same action as the main button's. refresh shows this one, next to the notebook list,
    // while notebooks are being picked.
    connect(m_pickButton, &QPushButton::clicked, &m_wizard, &BringNotesController::primary);
    detail->addWidget(m_pickButton, 0, Qt::AlignLeft);
    m_stage = stepsLabel(QStringLiteral("stage"), PanelStyle::caption(), PanelStyle::colour(p.secondary), m_detail);
    detail->addWidget(m_stage);
    m_progress = new QProgressBar(m_detail);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setMaximumWidth(420);
    m_progress->setTextVisible(false);
    detail->addWidget(m_progress);
    m_oneNoteStop = new QPushButton(QStringLiteral("Stop"), m_detail);
    m_oneNoteStop->setObjectName(QStringLiteral("oneNoteStop"));
    connect(m_oneNoteStop, &QPushButton::clicked, &m_wizard, &BringNotesController::cancel);
    detail->addWidget(m_oneNoteStop, 0, Qt::AlignLeft);
}

// What came across.
void ImportStepsView::buildReport(QVBoxLayout *detail)
{
    const ThemePalette &p = m_palette;
    m_report = new QWidget(m_detail);
    m_report->setObjectName(QStringLiteral("report"));
    auto *report = new QVBoxLayout(m_report);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(6);
    m_reportLines = stepsLabel(QStringLiteral("reportLines"), PanelStyle::font(1.0), PanelStyle::green().darker(130), m_report);
    report->addWidget(m_reportLines);
    m_everything = stepsLabel(QStringLiteral("everythingCameAcross"), PanelStyle::callout(), PanelStyle::colour(p.secondary), m_report);
    m_everything->setText(QStringLiteral("Everything came across."));
    report->addWidget(m_everything);
    m_notConvertedToggle = new QToolButton(m_report);
    m_notConvertedToggle->setObjectName(QStringLiteral("notConvertedToggle"));
    m_notConvertedToggle->setCheckable(true);
    m_notConvertedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_notConvertedToggle->setArrowType(Qt::RightArrow);
    m_notConvertedToggle->setAutoRaise(true);
    report->addWidget(m_notConvertedToggle);
    m_notConverted = stepsLabel(QStringLiteral("notConverted"), PanelStyle::caption(), PanelStyle::colour(p.text), m_report);
    m_notConverted->setVisible(false);
    report->addWidget(m_notConverted);
    // Remembers the user's choice in the toggle's checked state, which refreshReport reads, so an
    // open list stays open across refreshes.
    connect(m_notConvertedToggle, &QToolButton::toggled, this, [this](bool on) {
        m_notConvertedToggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        m_notConverted->setVisible(on);
    });
    QPushButton *openImported = PanelStyle::accentButton(QStringLiteral("Open imported notes"), p, m_report);
    openImported->setObjectName(QStringLiteral("openImported"));
    // The report's one action: Return presses it once Tab is on it, as the steps' own button does.
    openImported->setDefault(true);
    // The wizard is called first and onFinish last, so nothing here touches the view after the
    // host has ended it.
    connect(openImported, &QPushButton::clicked, this, [this] {
        m_wizard.openImported();
        if (onFinish)
            onFinish();
    });
    report->addWidget(openImported, 0, Qt::AlignLeft);
    detail->addWidget(m_report);
}

void ImportStepsView::buildButtons(QVBoxLayout *detail)
{
    const ThemePalette &p = m_palette;
    m_buttons = new QWidget(m_detail);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    m_primary = PanelStyle::accentButton(QString(), p, m_buttons);
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setMinimumWidth(180);
    m_primary->setDefault(true);
    connect(m_primary, &QPushButton::clicked, this, [this] {
        // The fresh tile's steps only say what to do next: its button ends the wizard.
        if (m_wizard.tileID() == u"fresh") {
            if (onFinish)
                onFinish();
            return;
        }
        m_wizard.primary();
    });
    buttons->addWidget(m_primary);
    m_stop = new QPushButton(QStringLiteral("Stop"), m_buttons);
    m_stop->setObjectName(QStringLiteral("stop"));
    connect(m_stop, &QPushButton::clicked, &m_wizard, &BringNotesController::cancel);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    detail->addWidget(m_buttons);
}

// Accepts only an absolute address. A relative one such as "help/notes" parses as valid but has no
// scheme, and an empty one is invalid; both are dropped silently. Nothing happens either when the
// wizard's services supply no opener.
void ImportStepsView::open(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return;
    if (m_wizard.services().open)
        m_wizard.services().open(url);
}

// Redraws from the wizard's current state and keeps no record of what changed, so it can be called
// at any time and repeatedly.
void ImportStepsView::refresh()
{
    refreshRail();
    const auto step = m_wizard.step();
    // Without a step the detail side is hidden and its old texts stay in place unseen. The rail
    // has already been updated, as it doesn't depend on a current step.
    m_detail->setVisible(step.has_value());
    if (!step)
        return;
    const QString &id = step->id;
    const auto tileID = m_wizard.tileID();
    const bool fresh = tileID == u"fresh";
    const bool oneNote = tileID == u"onenote";
    // stepIndex counts from zero: index 2 in a list of five reads "Step 3 of 5".
    m_counter->setText(QStringLiteral("Step %1 of %2").arg(m_wizard.stepIndex() + 1).arg(m_wizard.steps().size()));
    m_title->setText(step->title);
    m_instruction->setText(step->instruction);
    const auto &notice = m_wizard.notice();
    m_notice->setText(notice ? QStringLiteral("ⓘ ") + *notice : QString());
    m_notice->setVisible(notice.has_value());
    m_problem->setVisible(m_wizard.problem().has_value());
    if (const auto &problem = m_wizard.problem())
        m_problem->present(*problem);

    refreshExtras();
    // The status is asked for on the OneNote tile alone, and the line shows just on its "signin"
    // step; elsewhere an empty text is set and hidden.
    const auto status = oneNote ? m_wizard.oneNoteStatus() : std::nullopt;
    m_oneNoteStatus->setText(status.value_or(QString()));
    m_oneNoteStatus->setVisible(status.has_value() && id == u"signin");
    // Includes the check that the OneNote controller exists. refreshOneNoteBooks dereferences it
    // without a check of its own when this is true.
    const bool picking = oneNote && id == u"pick" && m_wizard.oneNote();
    refreshOneNoteBooks(picking);
    m_pickButton->setVisible(picking);
    m_pickButton->setText(step->button);

    const bool importStep = id == u"import";
    const auto &progress = m_wizard.progress();
    m_stage->setVisible(importStep && progress);
    m_progress->setVisible(importStep && progress);
    // Without progress the stage and bar keep their last values, which is harmless because both
    // were just hidden.
    if (progress) {
        m_stage->setText(progress->stage);
        fillBar(m_progress, progress->done, progress->total);
    }
    m_oneNoteStop->setVisible(importStep && oneNote && m_wizard.oneNote() &&
                              m_wizard.oneNote()->is<OneNoteImportController::Importing>());
    refreshReport();

    // The import, done and pick steps have live content of their own in place of a picture. The
    // fresh tile is exempt, so its "done" step is still illustrated.
    const bool illustrated = !(id == u"import" || id == u"done" || id == u"pick") || fresh;
    m_illustration->setVisible(illustrated);
    // The third argument is the host of the step's link, or an empty string when the step has
    // none.
    if (illustrated)
        m_illustration->setStep(std::nullopt, *step, step->link ? QUrl(*step->link).host() : QString());

    // On the last step the report brings its own button, so the row goes away. The fresh tile
    // keeps it, because there the main button is what ends the wizard.
    m_buttons->setVisible(id != u"done" || fresh);
    m_primary->setText(m_wizard.primaryLabel());
    // Off while an import runs. On the import step it is also off when idle, unless there is
    // something to act on: a paused import or a problem. So a paused import enables it, while an
    // import step with neither leaves it grey.
    m_primary->setEnabled(!m_wizard.importing() &&
                          !(importStep && !m_wizard.paused() && !m_wizard.problem().has_value()));
    m_stop->setVisible(importStep && m_wizard.importing());

    const auto tile = m_wizard.tile();
    m_trouble->setVisible(tile.has_value());
    // Combines the step's own trouble entries with the catalogue's general ones and the tile's
    // help page, so it needs both a step and a tile.
    if (tile)
        m_trouble->present({step->trouble, m_wizard.catalog().general, std::pair(tile->name, tile->helpPage)});
}

void ImportStepsView::refreshRail()
{
    QList<RailRows::Step> rows;
    for (const ConnectHelp::Step &step : m_wizard.steps())
        rows.append({step.id, step.title});
    m_rail->follow(rows, m_wizard.stepIndex(), m_wizard.completed());
}

// Rebuilds the offer buttons of the "choose" step, and clears them on the others. Each refresh
// works out what should be offered, but the widgets are replaced only if that differs from last
// time.
void ImportStepsView::refreshExtras()
{
    const auto step = m_wizard.step();
    const auto tile = m_wizard.tile();
    // What the "choose" step offers: the vaults found, else the newest export in Downloads, else the look.
    QStringList offers;
    bool lookInDownloads = false;
    if (step && step->id == u"choose") {
        if (m_wizard.tileID() == u"obsidian") {
            offers = m_wizard.vaults();
        } else if (const auto found = m_wizard.suggestedExport()) {
            offers << *found;
        } else {
            // The look is offered once: not after Downloads has been checked, and not for a tile
            // that names no downloads to look for.
            lookInDownloads = !m_wizard.downloadsChecked() && tile && !tile->detection.downloads.isEmpty();
        }
    }
    // Describes the wanted buttons in one string. Vaults "/a" and "/b" give "/a\n/b\nvaults"; an
    // unchecked Downloads folder gives "\nlook". The suffixes keep apart states whose offers match
    // but whose buttons or wording differ.
    const QString key = offers.join(u'\n') + (lookInDownloads ? QStringLiteral("\nlook") : QString()) +
                        (m_wizard.tileID() == u"obsidian" ? QStringLiteral("\nvaults") : QString());
    // Leaving the buttons alone when nothing changed preserves keyboard focus on them, since
    // refresh also runs for unrelated changes.
    if (key == m_extrasShown)
        return;
    m_extrasShown = key;
    QLayout *column = m_extras->layout();
    // takeAt gives up ownership of the layout item, and the item doesn't own its widget, so both
    // are deleted. Deleting just the item would leave the old button visible in m_extras.
    while (QLayoutItem *item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool vaults = m_wizard.tileID() == u"obsidian";
    for (const QString &item : offers) {
        // The button shows the bare file name; the handler captures the full path, which is what
        // the import needs.
        const QString name = QFileInfo(item).fileName();
        auto *button = new QPushButton(vaults ? QStringLiteral("Import the vault “") + name + QStringLiteral("”")
                                              : QStringLiteral("Use “") + name + QStringLiteral("” (newest in Downloads)"),
                                       m_extras);
        button->setObjectName(vaults ? QStringLiteral("importVault") : QStringLiteral("useDownload"));
        connect(button, &QPushButton::clicked, this, [this, item] {
            m_wizard.setInputs({item});
            m_wizard.go(QStringLiteral("import"));
        });
        column->addWidget(button);
        static_cast<QVBoxLayout *>(column)->setAlignment(button, Qt::AlignLeft);
    }
    if (lookInDownloads) {
        QPushButton *look = PanelStyle::linkButton(QStringLiteral("Look in Downloads for it"), m_palette, m_extras);
        look->setObjectName(QStringLiteral("lookInDownloadsForIt"));
        connect(look, &QPushButton::clicked, &m_wizard, &BringNotesController::checkDownloads);
        column->addWidget(look);
        static_cast<QVBoxLayout *>(column)->setAlignment(look, Qt::AlignLeft);
    }
    m_extras->setVisible(column->count() > 0);
}

// Fills the report on the "done" step and hides it on the others, where the old texts stay until
// the next report replaces them.
void ImportStepsView::refreshReport()
{
    const auto step = m_wizard.step();
    const auto report = step && step->id == u"done" ? m_wizard.report() : std::nullopt;
    m_report->setVisible(report.has_value());
    if (!report)
        return;
    QStringList lines;
    for (const QString &line : report->lines)
        lines << QStringLiteral("✔ ") + line;
    m_reportLines->setText(lines.join(u'\n'));
    const qsizetype count = report->notConverted.size();
    // Exactly one of the two shows: the all-clear line for a count of zero, the fold-out title for
    // any other.
    m_everything->setVisible(count == 0);
    m_notConvertedToggle->setVisible(count > 0);
    m_notConvertedToggle->setText(BringNotesController::notConvertedTitle(int(count)));
    QStringList listed;
    // mid stops at the list's end, so short lists are fine. With 250 entries 200 are listed, while
    // the title above was given the full 250.
    for (const QString &entry : report->notConverted.mid(0, kListedNotConverted))
        listed << QStringLiteral("• ") + entry;
    m_notConverted->setText(listed.join(u'\n'));
    // Needs both conditions, because the toggle may still be checked from an earlier report when
    // this one has nothing to list.
    m_notConverted->setVisible(count > 0 && m_notConvertedToggle->isChecked());
}

void ImportStepsView::refreshOneNoteBooks(bool picking)
{
    m_oneNoteBooks->setVisible(picking);
    if (!picking)
        return;
    const OneNoteImportController &oneNote = *m_wizard.oneNote();
    // Setting ticks below would otherwise fire itemChanged and send each one back to the
    // controller as if the user had clicked it. The block ends when the function returns.
    const QSignalBlocker quiet(m_oneNoteBooks);
    // Rebuilt only when the list itself changed, so a tick doesn't lose the keyboard's place.
    QStringList ids;
    for (const ONItem &notebook : oneNote.notebooks())
        ids << notebook.id;
    QStringList shown;
    for (int row = 0; row < m_oneNoteBooks->count(); ++row)
        shown << m_oneNoteBooks->item(row)->data(Qt::UserRole).toString();
    // Compares IDs in order, so an added, removed or moved notebook causes a rebuild.
    if (shown != ids) {
        m_oneNoteBooks->clear();
        for (const ONItem &notebook : oneNote.notebooks()) {
            auto *item = new QListWidgetItem(notebook.name, m_oneNoteBooks);
            item->setData(Qt::UserRole, notebook.id);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
    }
    // Runs even when the list was kept, so the ticks follow the controller's selection and not the
    // other way round.
    for (int row = 0; row < m_oneNoteBooks->count(); ++row) {
        QListWidgetItem *item = m_oneNoteBooks->item(row);
        item->setCheckState(oneNote.selected().contains(item->data(Qt::UserRole).toString()) ? Qt::Checked : Qt::Unchecked);
    }
}
