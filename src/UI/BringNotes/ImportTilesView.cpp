/*
 * Builds the start screen of the notes import once, in the constructor; after that refresh()
 * shows, hides and rewords its parts. Clicks go to the wizard, which also keeps the flags for the
 * open rows, and its changed signal leads back to refresh(), which reads that state anew and ends
 * in rebuildTiles(). The tiles are the one part made again later, when their content differs.
 * bringNotes() and startFresh() handle the choices that need more than a single call. Wizard and
 * palette are held by reference, so both must outlive the view.
 */
#include "UI/BringNotes/ImportTilesView.h"

#include "App/Core/ThemePalette.h"
#include "App/Import/BringNotesController.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/CardButton.h"
#include "UI/FlowLayout.h"
#include "UI/WrappedLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// The opacity replaces the colour's alpha, it doesn't multiply it: roleAt(p.accent, 0.12) is a
// tint through which 88 % of the background still shows.
QColor roleAt(RGBColor rgb, qreal opacity)
{
    QColor colour = PanelStyle::colour(rgb);
    colour.setAlphaF(opacity);
    return colour;
}

// Text for the inside of a card. It ignores the mouse, so that a click on the words reaches the
// card beneath them, and it is plain text, so that a name or summary holding markup shows as
// written.
QLabel *plain(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    QLabel *label = PanelStyle::label(text, font, colour, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// The parts go into one column from top to bottom: the two choices, the fresh row, the problem
// with the list toggle, then the list of apps. The stretch at its end takes the spare height, so
// what is shown stays at the top while other parts are hidden.
ImportTilesView::ImportTilesView(BringNotesController &wizard, const ThemePalette &palette, QWidget *parent)
    : QScrollArea(parent), m_wizard(wizard), m_palette(palette)
{
    setObjectName(QStringLiteral("importTiles"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar that came and went as rows open and close would change the width of the content each
    // time and wrap its texts anew.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    const ThemePalette &p = m_palette;

    // The two ways on when the app doesn't matter.
    auto *choices = new QHBoxLayout;
    choices->setSpacing(14);
    // The look holds functions, not colours. They refer to the palette itself and run on each
    // paint of a card, so a changed palette shows at the next paint without new cards.
    const CardButton::Look choiceLook{[&p] { return roleAt(p.accent, 0.12); }, [&p] { return roleAt(p.accent, 0.5); }, 12};
    // Makes one of the two large cards and returns it, so that the caller can connect its click.
    // Both get stretch 1 and so share the width evenly; the top alignment leaves each at its own
    // height instead of pulling the shorter one down to match.
    auto choiceCard = [&](const QString &title, const QString &icon, const QString &text, const QString &name) {
        auto *card = new CardButton(title, text, choiceLook, p, content);
        card->setObjectName(name);
        card->setMinimumHeight(130);
        card->body()->setContentsMargins(16, 16, 16, 16);
        card->body()->setSpacing(8);
        auto *heading = new QHBoxLayout;
        heading->setSpacing(6);
        heading->addWidget(CardButton::symbol(icon, 20, card));
        heading->addWidget(plain(title, PanelStyle::font(1.15, true), PanelStyle::colour(p.text), card), 1);
        card->body()->addLayout(heading);
        card->body()->addWidget(plain(text, PanelStyle::callout(), PanelStyle::colour(p.secondary), card));
        card->body()->addStretch(1);
        choices->addWidget(card, 1, Qt::AlignTop);
        return card;
    };
    m_bring = choiceCard(QStringLiteral("Bring your notes"), QStringLiteral("document-import"),
                         QStringLiteral("Choose an export file or folder (Evernote, Notion, Google Keep, Obsidian, Bear, "
                                        "Word, PDF, Markdown…). Velt works out which app it came from and brings it into a "
                                        "new notebook. Your originals are only read."),
                         QStringLiteral("bringYourNotes"));
    CardButton *fresh = choiceCard(QStringLiteral("Start fresh"), QStringLiteral("document-new"),
                                   QStringLiteral("No notes to bring? Start with a blank notebook, or a sales notebook set up "
                                                  "for MEDDPICC."),
                                   QStringLiteral("startFresh"));
    column->addLayout(choices);
    connect(m_bring, &QAbstractButton::clicked, this, &ImportTilesView::bringNotes);
    // The click only flips the wizard's flag. The row itself is shown or hidden in refresh(), so
    // the screen follows the flag also when something else sets it, as bringNotes() does.
    connect(fresh, &QAbstractButton::clicked, this, [this] { m_wizard.setShowFresh(!m_wizard.showFresh()); });

    // The fresh row.
    m_freshRow = new QWidget(content);
    auto *freshLayout = new QHBoxLayout(m_freshRow);
    freshLayout->setContentsMargins(0, 0, 0, 0);
    freshLayout->setSpacing(14);
    const CardButton::Look optionLook{[&p] { return PanelStyle::colour(p.card); }, [&p] { return roleAt(p.secondary, 0.25); }, 10};
    // Makes one card of the fresh row. `sales` decides both the object name and what the click
    // passes to startFresh(); the click holds it by value because the card lives on after this
    // function has returned.
    auto freshOption = [&](const QString &title, const QString &icon, const QString &text, bool sales) {
        auto *card = new CardButton(title, text, optionLook, p, m_freshRow);
        card->setObjectName(sales ? QStringLiteral("salesNotebook") : QStringLiteral("blankNotebook"));
        auto *row = new QHBoxLayout;
        card->body()->setContentsMargins(12, 12, 12, 12);
        card->body()->addLayout(row);
        row->setSpacing(10);
        QLabel *symbol = CardButton::symbol(icon, 24, card);
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(plain(title, PanelStyle::font(1.0, true), PanelStyle::colour(p.text), card));
        texts->addWidget(plain(text, PanelStyle::caption(), PanelStyle::colour(p.secondary), card));
        texts->addStretch(1);
        row->addLayout(texts, 1);
        freshLayout->addWidget(card, 1, Qt::AlignTop);
        connect(card, &QAbstractButton::clicked, this, [this, sales] { startFresh(sales); });
    };
    freshOption(QStringLiteral("Blank notebook"), QStringLiteral("x-office-document"),
                QStringLiteral("One notebook, one section and a first page, ready to type in."), false);
    freshOption(QStringLiteral("Sales notebook"), QStringLiteral("x-office-spreadsheet"),
                QStringLiteral("MEDDPICC set as its checklist, a sample company section (“Sample Co”) and a meeting-note "
                               "template: attendees, agenda, discussion, next steps with owner and date."),
                true);
    column->addWidget(m_freshRow);

    // The problem and the list toggle.
    auto *middle = new QVBoxLayout;
    middle->setSpacing(8);
    m_problem = PanelStyle::label(QString(), PanelStyle::callout(), PanelStyle::orange().darker(120), content);
    m_problem->setObjectName(QStringLiteral("bringProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    middle->addWidget(m_problem);
    m_listToggle = PanelStyle::linkButton(QString(), p, content);
    m_listToggle->setObjectName(QStringLiteral("listToggle"));
    m_listToggle->setToolTip(QStringLiteral("Apple Notes, OneNote, or an app's own step-by-step export guide"));
    connect(m_listToggle, &QPushButton::clicked, this, [this] { m_wizard.setShowSpecific(!m_wizard.showSpecific()); });
    middle->addWidget(m_listToggle, 0, Qt::AlignLeft);
    column->addLayout(middle);

    // The list of apps.
    m_specific = new QWidget(content);
    auto *specific = new QVBoxLayout(m_specific);
    specific->setContentsMargins(0, 0, 0, 0);
    specific->setSpacing(8);
    QLabel *heading = plain(QStringLiteral("Which app are you coming from?"), PanelStyle::font(1.15, true),
                            PanelStyle::colour(p.text), m_specific);
    heading->setObjectName(QStringLiteral("specificHeading"));
    specific->addWidget(heading);
    m_suggestionBox = new QFrame(m_specific);
    m_suggestionBox->setObjectName(QStringLiteral("suggestionBox"));
    // The selector keeps the tint and the round corners to the box itself. Without it the rule
    // would also reach the labels and the button inside, and it matches only as long as the object
    // name above stays the same.
    m_suggestionBox->setStyleSheet(QStringLiteral("#suggestionBox { background: %1; border-radius: 10px; }")
                                       .arg(PanelStyle::cssRgba(PanelStyle::colour(p.accent), 0.12)));
    auto *suggestionRow = new QHBoxLayout(m_suggestionBox);
    suggestionRow->setContentsMargins(12, 12, 12, 12);
    suggestionRow->setSpacing(10);
    suggestionRow->addWidget(CardButton::symbol(QStringLiteral("edit-find"), 18, m_suggestionBox));
    m_suggestion = PanelStyle::label(QString(), PanelStyle::font(1.0), PanelStyle::colour(p.text), m_suggestionBox);
    m_suggestion->setObjectName(QStringLiteral("suggestion"));
    m_suggestion->setTextFormat(Qt::PlainText);
    suggestionRow->addWidget(m_suggestion, 1);
    m_importFrom = PanelStyle::accentButton(QString(), p, m_suggestionBox);
    m_importFrom->setObjectName(QStringLiteral("importFrom"));
    // The target is asked for at the click, not remembered from the last refresh, since the
    // suggestion may have changed in between. With no target the click does nothing.
    connect(m_importFrom, &QPushButton::clicked, this, [this] {
        if (const auto target = m_wizard.suggestionTarget())
            m_wizard.choose(*target);
    });
    suggestionRow->addWidget(m_importFrom);
    specific->addWidget(m_suggestionBox);
    m_downloads = PanelStyle::linkButton(QStringLiteral("Look in Downloads for exports"), p, m_specific);
    m_downloads->setObjectName(QStringLiteral("lookInDownloads"));
    m_downloads->setIcon(QIcon::fromTheme(QStringLiteral("folder-download")));
    m_downloads->setToolTip(QStringLiteral("Velt looks at the file names in Downloads (your desktop may ask first). "
                                           "Nothing is opened until you choose."));
    // Goes straight to the wizard; refresh() hides this link once downloadsChecked() is true.
    connect(m_downloads, &QPushButton::clicked, &m_wizard, &BringNotesController::checkDownloads);
    specific->addWidget(m_downloads, 0, Qt::AlignLeft);
    m_grid = new QWidget(m_specific);
    m_grid->setObjectName(QStringLiteral("tileGrid"));
    // The layout installs itself on the grid, which then owns it. rebuildTiles() gets it back
    // through m_grid->layout(), so no pointer to it is kept.
    new FlowLayout(m_grid, 12);
    specific->addWidget(m_grid);
    column->addWidget(m_specific);
    column->addStretch(1);
    // The scroll area takes over the content here, after its layout is in place, as QScrollArea
    // requires.
    setWidget(content);

    connect(&m_wizard, &BringNotesController::changed, this, &ImportTilesView::refresh);
    // This first call gives the empty labels their words and makes the first tiles. It has to stay
    // at the end, because refresh() uses widgets from every part built above.
    refresh();
}

// Looks the id up in a table that is built at the first call and shared by later ones. The match
// is exact, including case: "appleNotes" has an entry, "applenotes" would get the fallback.
QString ImportTilesView::iconName(const QString &tileID)
{
    static const QHash<QString, QString> icons{
        {QStringLiteral("onenote"), QStringLiteral("accessories-dictionary")},
        {QStringLiteral("evernote"), QStringLiteral("accessories-text-editor")},
        {QStringLiteral("notion"), QStringLiteral("view-paged")},
        {QStringLiteral("appleNotes"), QStringLiteral("text-x-generic-template")},
        {QStringLiteral("keep"), QStringLiteral("dialog-information")},
        {QStringLiteral("obsidian"), QStringLiteral("folder-documents")},
        {QStringLiteral("bear"), QStringLiteral("x-office-document")},
        {QStringLiteral("files"), QStringLiteral("folder")},
        {QStringLiteral("fresh"), QStringLiteral("document-new")},
    };
    return icons.value(tileID, QStringLiteral("text-x-generic"));
}

// Qt passes a key up to this view when the focused child leaves it unhandled. CardButton keeps
// Return for itself, so a focused "Start fresh" presses itself and not "Bring your notes". Other
// keys go on to the scroll area, which scrolls with the arrow keys.
void ImportTilesView::keyPressEvent(QKeyEvent *event)
{
    // "Bring your notes" is this screen's default: Return anywhere a focused card or button didn't take it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_bring->click();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

// Brings every changeable part in line with the wizard, whatever changed, and may run any number
// of times with the same state. It reads the wizard and sets nothing in it, so it can't set off
// another change.
void ImportTilesView::refresh()
{
    m_freshRow->setVisible(m_wizard.showFresh());
    const auto &problem = m_wizard.problem();
    // The text is emptied as well as hidden, so no old message stays behind in the label.
    m_problem->setText(problem ? QStringLiteral("⚠ ") + problem->message : QString());
    m_problem->setVisible(problem.has_value());
    const bool specific = m_wizard.showSpecific();
    m_listToggle->setText(specific ? QStringLiteral("Hide the list of apps ⌃") : QStringLiteral("Choose a specific app ›"));
    // A screen reader gets the words without the arrow sign that the visible text ends with.
    m_listToggle->setAccessibleName(specific ? QStringLiteral("Hide the list of apps") : QStringLiteral("Choose a specific app"));
    m_specific->setVisible(specific);
    const auto suggestion = m_wizard.suggestion();
    m_suggestionBox->setVisible(suggestion.has_value());
    m_suggestion->setText(suggestion.value_or(QString()));
    // Suggestion and target are separate answers: a suggestion without a target shows its text and
    // no button. A target with a tile named "Notion" gives "Import from Notion"; one that the
    // catalog doesn't know gives "Import from it".
    const auto target = m_wizard.suggestionTarget();
    m_importFrom->setVisible(target.has_value());
    if (target) {
        const auto tile = m_wizard.catalog().tile(*target);
        m_importFrom->setText(QStringLiteral("Import from ") + (tile ? tile->name : QStringLiteral("it")));
    }
    m_downloads->setVisible(!m_wizard.downloadsChecked());
    rebuildTiles();
}

// Replaces all tiles or none. The content is first written down as a list of strings and compared
// with the list of the last build; an equal list leaves the cards, and with them the keyboard
// focus, untouched.
void ImportTilesView::rebuildTiles()
{
    // One entry per tile holds what can be seen on it. A found tile with the id "notion" starts
    // with "notion+", then come name and summary on lines of their own; once it is no longer found
    // the "+" is missing and the lists differ. Anything new that a tile shows must be added here,
    // or a change in it won't appear.
    QStringList wanted;
    for (const ImportCatalog::Tile &tile : m_wizard.catalog().tiles)
        if (tile.id != u"fresh")
            wanted << tile.id + (m_wizard.found(tile.id) ? QStringLiteral("+") : QString()) + u'\n' + tile.name +
                          u'\n' + tile.summary;
    // Rebuilt only when what the tiles show changed, so the keyboard keeps its place.
    if (wanted == m_shownTiles)
        return;
    m_shownTiles = wanted;
    QLayout *flow = m_grid->layout();
    // takeAt() hands over the layout's item but leaves the card alive as a child of the grid, so
    // both are deleted. The index stays 0 because the remaining items move up after each take.
    while (QLayoutItem *item = flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ThemePalette &p = m_palette;
    const CardButton::Look look{[&p] { return PanelStyle::colour(p.card); }, [&p] { return roleAt(p.secondary, 0.25); }, 10};
    for (const ImportCatalog::Tile &tile : m_wizard.catalog().tiles) {
        if (tile.id == u"fresh")
            continue;
        auto *card = new CardButton(tile.name, tile.summary, look, p, m_grid);
        card->setObjectName(QStringLiteral("tile_") + tile.id);
        // With margins of 12 on both sides, 156 of the 180 pixels are left for the texts.
        card->setFixedWidth(180);
        card->setMinimumHeight(110);
        card->body()->setContentsMargins(12, 12, 12, 12);
        card->body()->setSpacing(6);
        auto *top = new QHBoxLayout;
        QLabel *symbol = CardButton::symbol(iconName(tile.id), 22, card);
        symbol->setObjectName(QStringLiteral("tileSymbol"));
        // A pixmap doesn't tell which theme icon it came from, so the name is kept beside it.
        symbol->setProperty("iconName", iconName(tile.id));
        top->addWidget(symbol);
        top->addStretch(1);
        if (m_wizard.found(tile.id)) {
            QLabel *badge = plain(QStringLiteral("Found"), PanelStyle::weighted(PanelStyle::caption(), 0.9, true),
                                  PanelStyle::colour(p.accent), card);
            badge->setObjectName(QStringLiteral("foundBadge"));
            badge->setWordWrap(false);
            badge->setContentsMargins(6, 2, 6, 2);
            badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                     .arg(PanelStyle::cssRgba(PanelStyle::colour(p.accent), 0.2)));
            top->addWidget(badge);
        }
        card->body()->addLayout(top);
        card->body()->addWidget(plain(tile.name, PanelStyle::font(1.0, true), PanelStyle::colour(p.text), card));
        QLabel *summary = plain(tile.summary, PanelStyle::caption(), PanelStyle::colour(p.secondary), card);
        // Room for three lines of the caption font: at a line spacing of 15 that is 45 pixels. A
        // longer summary is cut off below, and the top alignment makes sure that its beginning is
        // what stays visible.
        summary->setMaximumHeight(QFontMetrics(PanelStyle::caption()).lineSpacing() * 3);
        summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        card->body()->addWidget(summary);
        card->body()->addStretch(1);
        // A copy for the click, which comes long after the loop's reference to the tile has ended.
        const QString id = tile.id;
        connect(card, &QAbstractButton::clicked, this, [this, id] { m_wizard.choose(id); });
        flow->addWidget(card);
    }
}

// Closes the fresh row first, so that happens even when nothing is chosen afterwards. The wizard
// gets the chosen items only if there is at least one; no result and an empty list both leave it
// as it was.
void ImportTilesView::bringNotes()
{
    m_wizard.setShowFresh(false);
    const auto &chooseAny = m_wizard.services().chooseAny;
    if (!chooseAny)
        return;
    const QString folder = m_wizard.services().downloadsFolder;
    // An empty folder name is turned into "no folder", so the chooser can tell a missing start
    // folder from a real one.
    const auto items = chooseAny(folder.isEmpty() ? std::nullopt : std::optional(folder));
    if (items && !items->isEmpty())
        m_wizard.bring(*items);
}

// onFinish is optional and runs only after the wizard reports success. If it fails the screen
// stays open.
void ImportTilesView::startFresh(bool sales)
{
    if (m_wizard.startFresh(sales) && onFinish)
        onFinish();
}
