/*
 * Supplies the words of a guided tour, pages through them in a modal sheet and records that the
 * tour was seen. Tour::steps() writes the library's location and the current chords into the page
 * texts; the sheet receives the finished list. The constructor builds the widgets once, measures
 * the pages with fitTallestPage(), then calls showPage(); after that Back and Next change m_index
 * and call showPage() again. The ways out meet in finish(), which tells TourFinisher once and
 * closes the sheet. TourFinisher stores the preference and may schedule another window.
 */
#include "UI/Onboarding/TourView.h"

#include "App/Core/CommandChords.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SceneRegistry.h"
#include "App/Core/ThemePalette.h"
#include "Platform/Prefs.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The desktop's standard named colours the pages are tinted with.
const QColor kIndigo(0x58, 0x56, 0xD6);
const QColor kBlue(0x00, 0x7A, 0xFF);
const QColor kTeal(0x30, 0xB0, 0xC7);
const QColor kPurple(0xAF, 0x52, 0xDE);
const QColor kPink(0xFF, 0x2D, 0x55);
const QColor kGray(0x8E, 0x8E, 0x93);

constexpr int kIconSize = 54;
// Used on the first page when the application has its own icon, and for the themed icon that
// stands in when it has none. Other pages use kIconSize.
constexpr int kAppIconSize = 70;
// The width is final, but the height is a minimum that fitTallestPage() may raise.
constexpr QSize kSheetSize(600, 460);
// Has to fit between the side margins of 28, which leave 600 - 28 - 28 = 544.
constexpr int kTextWidth = 480;

} // namespace

namespace Tour {

QString libraryPlace(const QString &libraryRoot)
{
    // Cleaning drops a trailing slash and doubled ones: "/home/me/Documents/Notes Library/"
    // becomes "Documents/Notes Library".
    const QString path = QDir::cleanPath(libraryRoot);
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() >= 2)
        return parts.at(parts.size() - 2) + u'/' + parts.last();
    if (parts.size() == 1)
        return parts.first();
    // Reached when the path has no named part: "/" comes back as "/", and an empty path as empty.
    return path;
}

QList<TourStep> steps(const QString &libraryRoot, const CommandRegistry &commands, Build build)
{
    // Looks each command up at the moment steps() runs, so the returned texts are plain strings
    // that do not follow later changes of a chord.
    const auto key = [&commands](const char *id) { return chordOrTitle(commands, QString::fromLatin1(id)); };
    // The two builds differ only in this phrase, where the store wording offers one sign-in fewer.
    // It goes into the page about choosing an AI.
    const QString ways = build == Build::store
                             ? QStringLiteral("sign in with Google, run one on this device, or use another AI's key")
                             : QStringLiteral("sign in with ChatGPT or Google, run one on this device, or use another "
                                              "AI's key");
    // The order is the order of the pages. showPage() treats the first as the one that may carry
    // the application's icon and the last as the one with "Start Writing". Each text needs as many
    // arguments as it has numbered places, in the order of those numbers, because Qt leaves a
    // place without an argument standing as "%3".
    return {
        {QStringLiteral("accessories-dictionary-symbolic"), kIndigo, QStringLiteral("Welcome to Velt"),
         QStringLiteral("Notebooks, section groups, sections and pages \u2014 like OneNote \u2014 but every page is a "
                        "plain Markdown file in %1, so your notes are always yours.")
             .arg(libraryPlace(libraryRoot))},
        {QStringLiteral("view-dual-symbolic"), kBlue, QStringLiteral("Notebooks, sections and pages"),
         QStringLiteral("Create notebooks (%1), sections (%2) and pages (%3) from the sidebar. Right-click anything "
                        "to rename, color, pin, move, sort or export it. Drag to reorder.")
             .arg(key("notebook.new"), key("section.new"), key("page.new"))},
        {QStringLiteral("format-indent-more-symbolic"), kTeal, QStringLiteral("Subpages"),
         QStringLiteral("Make a page a subpage of the one above with %1 and promote it with %2. Subpages always "
                        "stay with their parent, whatever the sort.")
             .arg(key("page.indent"), key("page.outdent"))},
        {QStringLiteral("format-text-bold-symbolic"), PanelStyle::orange(), QStringLiteral("A proper editor"),
         QStringLiteral("Headings, bold, italic, underline, strike, highlight, lists, checklists, tables, code, "
                        "quotes and links. Paste a screenshot or drop a file and it's saved beside the page.")},
        {QStringLiteral("view-sort-ascending-symbolic"), PanelStyle::green(), QStringLiteral("Sort every list your way"),
         QStringLiteral("A\u2013Z, Z\u2013A, created, modified or your own order \u2014 each list remembers its own. "
                        "Page 2 comes before Page 10. Pinned items stay on top.")},
        {QStringLiteral("edit-find-symbolic"), kPurple, QStringLiteral("Instant search"),
         QStringLiteral("Type in the search field (%1): results appear as you type, even with typos. Use \"exact "
                        "phrases\", -exclude, OR, title: and tag:, filter by date, tag, notebook, open to-dos or "
                        "attachments. %2 finds in the page; %3 finds and replaces.")
             .arg(key("find.allNotes"), key("find.page"), key("find.replace"))},
        {QStringLiteral("x-office-document-symbolic"), kPink, QStringLiteral("Search inside everything"),
         QStringLiteral("Text in PDFs and in screenshots (read on this device by Tesseract) is searchable too, and "
                        "meaning-based search finds pages about the same thing even when the words differ.")},
        {QStringLiteral("object-select-symbolic"), PanelStyle::orange(),
         QStringLiteral("Tags, to-dos, smart folders, templates"),
         QStringLiteral("Tag pages under their title. Every open checkbox in every notebook is in To-dos. Save any "
                        "search as a smart folder that stays up to date. Start pages from templates (File \u25b8 New "
                        "Page from Template).")},
        {QStringLiteral("document-save-symbolic"), kIndigo, QStringLiteral("Bring your notes, take them anywhere"),
         QStringLiteral("Bring your notes from Apple Notes, OneNote, Evernote, Notion, Obsidian and more (File \u25b8 "
                        "Bring Your Notes\u2026, %1). Export a page, section or notebook to PDF, Word, HTML, Markdown "
                        "or a ZIP of all four.")
             .arg(key("file.import"))},
        {QStringLiteral("starred-symbolic"), kPurple, QStringLiteral("The AI of your choice"),
         QStringLiteral("The AI panel (%1) gives Advice on the note as you write and answers questions in Ask Notes. "
                        "Research This (%2) looks up a company, person or topic you select, and selecting two or more "
                        "notes in the list offers Summarize. Connect any AI with Connect Another AI\u2026 (Settings "
                        "\u25b8 AI): %3.")
             .arg(key("view.aiPanel"), key("page.research"), ways)},
        {QStringLiteral("emblem-system-symbolic"), kPurple, QStringLiteral("Proactive AI"),
         QStringLiteral("Write rough notes; after a pause Velt cleans up your notes into a Clean version beside them, "
                        "turning messy notes into clear ones (accept it whole or section by section \u2014 your raw "
                        "notes never change on their own) and flags gaps, action items, open questions and links to "
                        "earlier notes. Meeting, Sales (MEDDPICC), Research and Build modes. Set it Off, Quiet or "
                        "Active per notebook, or keep a notebook away from AI entirely.")},
        {QStringLiteral("user-available-symbolic"), kBlue, QStringLiteral("Ask your notes"),
         QStringLiteral("In the panel's Ask Notes tab, ask in plain words. Velt picks the relevant pages on this "
                        "device, your AI reads only those, and the answer cites them \u2014 click a citation to open "
                        "the page.")},
        {QStringLiteral("input-keyboard-symbolic"), kGray, QStringLiteral("Everything from the keyboard"),
         QStringLiteral("%1 opens the command palette: jump to any page or run any action. %2 lists every shortcut. "
                        "That's the tour \u2014 enjoy Velt.")
             .arg(key("view.palette"), key("view.shortcuts"))},
    };
}

} // namespace Tour

// Keeps references, so the preferences, clock and scene registry must outlive this object.
TourFinisher::TourFinisher(Prefs &prefs, Clock &clock, SceneRegistry &scenes, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_clock(clock), m_scenes(scenes)
{
}

void TourFinisher::finished()
{
    // Stored before the early return below, so the tour counts as seen whether or not the window
    // is going to open.
    m_prefs.set(QStringLiteral("hasSeenTour"), true);
    // Someone who has started AI setup once knows the way; only a first-timer is shown the window.
    if (m_prefs.boolean(QStringLiteral("aiSetup.shown")).value_or(false))
        return;
    // The callback runs 400 ms later, when the sheet has already been closed, and reaches the
    // registry through this object. That is why the finisher must not be a child of the sheet. A
    // preference that was never set counts as false and leads here.
    m_openConnectAI = m_clock.schedule(std::chrono::milliseconds(400), this,
                                       [this] { m_scenes.open(QStringLiteral("connect-ai")); });
}

TourView::TourView(Peers peers, QWidget *parent) : QDialog(parent), m_peers(std::move(peers))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Tour"));
    setObjectName(QStringLiteral("tourSheet"));
    // Taken from m_peers, since the `peers` parameter has been moved from by now.
    const ThemePalette &palette = m_peers.palette;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("tourIcon"));
    // The top margin of 10 leaves 70 of the 80, exactly kAppIconSize. Smaller icons are centred in
    // the same space, so the title below does not shift between pages.
    m_icon->setFixedHeight(80);
    m_icon->setContentsMargins(0, 10, 0, 0);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);

    m_title = PanelStyle::label(QString(), PanelStyle::font(1.6, true), PanelStyle::colour(palette.text), this);
    m_title->setObjectName(QStringLiteral("tourTitle"));
    // A title of one line sits on the text whatever room the longest title keeps above it.
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    column->addWidget(m_title);

    m_text = PanelStyle::label(QString(), PanelStyle::font(1.15), PanelStyle::colour(palette.secondary), this);
    m_text->setObjectName(QStringLiteral("tourText"));
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The same width fitTallestPage() measures with; if the two differed, the measured height
    // would not match the lines actually shown.
    m_text->setFixedWidth(kTextWidth);
    column->addWidget(m_text, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto *dots = new QHBoxLayout;
    dots->setSpacing(6);
    dots->addStretch(1);
    // One dot per page in page order, so showPage() can compare a dot's position directly with
    // m_index.
    for (qsizetype i = 0; i < m_peers.steps.size(); ++i) {
        auto *dot = new QLabel(this);
        dot->setFixedSize(7, 7);
        m_dots.append(dot);
        dots->addWidget(dot);
    }
    dots->addStretch(1);
    column->addLayout(dots);

    auto *buttons = new QHBoxLayout;
    m_skip = new QPushButton(QStringLiteral("Skip Tour"), this);
    m_back = new QPushButton(QStringLiteral("Back"), this);
    m_sample = new QPushButton(QStringLiteral("Create a Sample Notebook"), this);
    m_next = PanelStyle::accentButton(QStringLiteral("Next"), palette, this);
    m_start = PanelStyle::accentButton(QStringLiteral("Start Writing"), palette, this);
    // The filled buttons' frame and padding leave their label only its bare height, and the descenders of
    // "Start Writing" were cut off: the row is a little taller, all its buttons alike.
    const int buttonHeight = std::max(m_start->sizeHint().height(), m_skip->sizeHint().height()) + 6;
    for (QPushButton *button : {m_skip, m_back, m_sample, m_next, m_start}) {
        // Buttons in a dialog are auto-default unless told otherwise, and one with focus would
        // then take over Return. Turning that off leaves the choice to showPage().
        button->setAutoDefault(false);
        button->setFixedHeight(buttonHeight);
    }
    buttons->addWidget(m_skip);
    buttons->addStretch(1);
    for (QPushButton *button : {m_back, m_sample, m_next, m_start})
        buttons->addWidget(button);
    column->addLayout(buttons);

    connect(m_skip, &QPushButton::clicked, this, &TourView::finish);
    connect(m_start, &QPushButton::clicked, this, &TourView::finish);
    // Clamped so the index never goes below the first page, even if the button is pressed there.
    connect(m_back, &QPushButton::clicked, this, [this] {
        m_index = std::max(0, m_index - 1);
        showPage();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // Clamped at the last page: with thirteen pages, Next at index 12 stays at 12.
        m_index = std::min(int(m_peers.steps.size()) - 1, m_index + 1);
        showPage();
    });
    connect(m_sample, &QPushButton::clicked, this, [this] {
        // The sheet closes with the press, so a second press has nothing to make a second notebook from.
        m_sample->setEnabled(false);
        // The callback is optional, and calling an empty std::function would throw. It runs before
        // finish(), while the sheet and its m_peers are still in place.
        if (m_peers.createSampleNotebook)
            m_peers.createSampleNotebook();
        finish();
    });
    // Measuring runs first because it leaves the last page's words in the labels; showPage() then
    // puts the first page's back.
    fitTallestPage();
    showPage();
}

void TourView::fitTallestPage()
{
    // Puts each page's words through the real labels, so the measurement uses their own fonts and
    // alignment, and keeps the greatest height of titles and texts separately. The two may come
    // from different pages.
    const QMargins margins = layout()->contentsMargins();
    const int titleWidth = kSheetSize.width() - margins.left() - margins.right();
    int titleHeight = 0;
    int textHeight = 0;
    for (const TourStep &step : std::as_const(m_peers.steps)) {
        m_title->setText(step.title);
        m_text->setText(step.text);
        titleHeight = std::max(titleHeight, m_title->heightForWidth(titleWidth));
        textHeight = std::max(textHeight, m_text->heightForWidth(kTextWidth));
    }
    // Both heights must be fixed before the layout's minimum is read below, since that minimum
    // adds them to the icon, dots, buttons and margins. A minimum of 430 leaves the sheet at 460
    // high; one of 500 makes it 500.
    m_title->setFixedHeight(titleHeight);
    m_text->setFixedHeight(textHeight);
    setFixedSize(kSheetSize.width(), std::max(kSheetSize.height(), layout()->minimumSize().height()));
}

void TourView::finish()
{
    // reject() also leads here, so a second way out taken while the sheet is closing must not
    // reach the finisher again. The flag is set before the finisher is called, which covers a call
    // that comes back during it.
    if (m_finished)
        return;
    m_finished = true;
    m_peers.finisher.finished();
    // Names the base class's accept() so the sheet really closes. Calling reject() instead would
    // come back to this method and stop at the guard. The dialog's result is therefore Accepted
    // even after "Skip Tour" or Escape.
    QDialog::accept();
}

void TourView::showPage()
{
    // Without pages, at() below would have nothing to read.
    if (m_peers.steps.isEmpty())
        return;
    const TourStep &step = m_peers.steps.at(m_index);
    const bool last = m_index == m_peers.steps.size() - 1;
    // Passed on so icons are drawn in device pixels: at a ratio of 2, the 70-point icon is asked
    // for at 140 pixels.
    const qreal ratio = devicePixelRatioF();
    // The first page prefers the application's own icon and falls back to the step's themed one if
    // none is set.
    if (m_index == 0) {
        const QIcon own = QApplication::windowIcon();
        m_icon->setPixmap(own.isNull() ? AISymbols::themed(step.icon, step.color, kAppIconSize, ratio)
                                       : own.pixmap(QSize(kAppIconSize, kAppIconSize), ratio));
    } else {
        m_icon->setPixmap(AISymbols::themed(step.icon, step.color, kIconSize, ratio));
    }
    m_title->setText(step.title);
    m_text->setText(step.text);
    // Gives a screen reader the title together with the paragraph.
    m_text->setAccessibleName(step.title + QStringLiteral(": ") + step.text);

    const ThemePalette &palette = m_peers.palette;
    // Restyles the whole row of dots, so this works for a move in either direction without
    // remembering the previous page.
    for (qsizetype i = 0; i < m_dots.size(); ++i) {
        const QString fill = i == m_index ? ThemePalette::cssHex(palette.accent)
                                          : PanelStyle::cssRgba(PanelStyle::colour(palette.secondary), 0.3);
        m_dots.at(i)->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(fill));
    }
    // A hidden button gives up its place in the row, so the remaining ones close up to the right
    // edge.
    m_back->setVisible(m_index >= 1);
    m_next->setVisible(!last);
    m_start->setVisible(last);
    // Asked again on each visit to the last page, and on no other because `last` is tested first.
    // A missing libraryIsEmpty hides the button.
    m_sample->setVisible(last && m_peers.libraryIsEmpty && m_peers.libraryIsEmpty());
    // Return presses whichever of Next and Start Writing the page shows.
    m_next->setDefault(!last);
    // Focus goes to the default button too, because the one just pressed may now be hidden, as
    // Back is on the first page.
    m_start->setDefault(last);
    (last ? m_start : m_next)->setFocus();
}
