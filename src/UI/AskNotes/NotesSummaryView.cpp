/*
 * Draws the result sheet of a notes summary from what the NotesSummarizer holds at that moment.
 * Six of its signals lead to refresh(), which sets the header's title, buttons and section menu
 * and then empties and refills the scrolled column. Because the column is rebuilt whole, no widget
 * in it may be kept across a refresh. Leaving the sheet, saving and following a note work by
 * telling the summarizer to stop showing, not by hiding the dialog here.
 */
#include "UI/AskNotes/NotesSummaryView.h"

#include "App/Core/ThemePalette.h"
#include "App/Operations/PageActions.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The pixmap is as tall as one line of the given font, so the symbol matches the text beside it at
// that size. The parent must not be null: its device pixel ratio decides how finely the picture is
// drawn.
QLabel *symbolPicture(const QString &symbol, const QColor &tint, const QFont &font, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(AISymbols::pixmap(symbol, tint, QFontMetrics(font).height(), parent->devicePixelRatioF()));
    // Beside a sentence of several lines the symbol stays level with the first one instead of
    // sinking to the middle.
    icon->setAlignment(Qt::AlignTop);
    return icon;
}

// A symbol before a wrapping sentence, both in one colour.
QWidget *symbolRow(const QString &symbol, const QString &text, const QColor &colour, const QFont &font,
                   const QString &name, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolPicture(symbol, colour, font, row), 0, Qt::AlignTop);
    QLabel *sentence = PanelStyle::label(text, font, colour, row);
    // The name goes on the label and not on the row, so looking it up by name gives the widget
    // that holds the text.
    sentence->setObjectName(name);
    // The stretch gives the sentence all the width the symbol leaves, and it wraps within that.
    layout->addWidget(sentence, 1);
    return row;
}

// One font for "Summary", the group headings, the scorecard line and "Biggest gaps", so they
// change together.
QFont headlineFont()
{
    return PanelStyle::font(1.0, true);
}

// Hands back the label it was given, so a call can wrap the expression that makes it. The flags
// replace QLabel's default ones, which means links in such a label do not react to a click.
QLabel *madeSelectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// "missing" leaves the switch and shares the last return, so a value outside the three also reads
// "missing". With no default case, a compiler can point out a status added later.
const char *statusWord(ElementStatus::Status status)
{
    switch (status) {
    case ElementStatus::Status::known:
        return "known";
    case ElementStatus::Status::partial:
        return "partial";
    case ElementStatus::Status::missing:
        break;
    }
    return "missing";
}

} // namespace

// The summarizer, the page actions and the palette are kept as references, so all three must
// outlive the dialog.
NotesSummaryView::NotesSummaryView(NotesSummarizer &summarizer, PageActions &pages, const ThemePalette &palette,
                                   QWidget *parent)
    : QDialog(parent), m_summarizer(summarizer), m_pages(pages), m_palette(palette)
{
    setObjectName(QStringLiteral("notesSummarySheet"));
    // The window's own title keeps this text; refreshHeader() changes only the heading inside the
    // sheet.
    setWindowTitle(untitled());
    setMinimumSize(520, 420);
    resize(620, 620);
    auto *sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    QFont titleFont = PanelStyle::font(1.2);
    titleFont.setWeight(QFont::DemiBold);
    header->addWidget(symbolPicture(QStringLiteral("text.badge.star"), PanelStyle::colour(palette.accent), titleFont, this),
                      0, Qt::AlignVCenter);
    m_title = PanelStyle::label(untitled(), titleFont, textColour(), this);
    m_title->setObjectName(QStringLiteral("notesSummaryTitle"));
    m_title->setWordWrap(false);
    header->addWidget(m_title);
    header->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("notesSummaryCopy"));
    // A push button in a QDialog is auto-default, so Return pressed elsewhere in the sheet could
    // trigger it. It is switched off for the buttons here and for the note links.
    m_copy->setAutoDefault(false);
    header->addWidget(m_copy);
    m_save = PanelStyle::accentButton(QStringLiteral("Save as Page"), palette, this);
    m_save->setObjectName(QStringLiteral("notesSummarySave"));
    m_save->setAutoDefault(false);
    header->addWidget(m_save);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("notesSummaryDone"));
    done->setAutoDefault(false);
    header->addWidget(done);
    sheet->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    sheet->addWidget(divider);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("notesSummaryScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always there the viewport keeps its width when the content grows, so the
    // sentences do not wrap anew in the middle of a run.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("notesSummaryContent"));
    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(14, 14, 14, 14);
    m_stack->setSpacing(12);
    // Keeps a short column together at the top instead of spreading its rows over the height of
    // the sheet.
    m_stack->setAlignment(Qt::AlignTop);
    scroll->setWidget(m_content);
    sheet->addWidget(scroll, 1);

    connect(m_copy, &QPushButton::clicked, this, [this] {
        // The text is asked for at the click, so it matches the result of that moment.
        // refreshHeader() hides the button while there is no result.
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(m_summarizer.markdown());
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        // With a menu of sections the button only opens it.
        if (!m_save->menu())
            save(std::nullopt);
    });
    // "Done" takes the same way out as Escape, so closing has one path.
    connect(done, &QPushButton::clicked, this, &NotesSummaryView::reject);
    // The braces deduce a single pointer type, so a signal can join this list only if its
    // signature is the same. Each signal redraws at once: a change that emits three of them draws
    // the sheet three times.
    for (auto signal : {&NotesSummarizer::stateChanged, &NotesSummarizer::progressChanged,
                        &NotesSummarizer::resultChanged, &NotesSummarizer::scorecardChanged,
                        &NotesSummarizer::pageIDsChanged, &NotesSummarizer::excludedChanged})
        connect(&m_summarizer, signal, this, &NotesSummaryView::refresh);
    // The sheet may open in the middle of a run or after it, so it draws what is already there
    // without waiting for a signal.
    refresh();
}

QString NotesSummaryView::excludedNotice(const QString &title)
{
    return u'“' + title + QStringLiteral("” is in a notebook marked Never send to AI, so it isn't included.");
}

// The sheet is drawn in the desktop's colours, whatever the window's theme: its text takes them too.
QColor NotesSummaryView::textColour() const
{
    return palette().color(QPalette::WindowText);
}

// The palette's placeholder role serves as the quieter text colour, for the status words and for
// the circle of a missing element.
QColor NotesSummaryView::secondaryColour() const
{
    return palette().color(QPalette::PlaceholderText);
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QString &NotesSummaryView::untitled()
{
    static const QString text = QStringLiteral("Summarize notes");
    return text;
}

const QString &NotesSummaryView::reading()
{
    static const QString text = QStringLiteral("Reading the notes…");
    return text;
}

// QDialog::reject() is deliberately not called, so the dialog neither hides itself nor emits
// rejected(). Qt's close event also goes through reject(), which brings the window's close button
// here too.
void NotesSummaryView::reject()
{
    // The window takes the sheet down once the summarizer no longer asks for it.
    m_summarizer.setShowing(false);
}

void NotesSummaryView::refresh()
{
    refreshHeader();
    fillContent();
}

// Runs on every refresh, so it must be able to take back what an earlier run set up: the buttons
// of a result now gone and the menu of sections.
void NotesSummaryView::refreshHeader()
{
    const QStringList &pageIDs = m_summarizer.pageIDs();
    m_title->setText(pageIDs.isEmpty() ? untitled() : NotesSummarizer::heading(int(pageIDs.size())));
    const bool hasResult = m_summarizer.result().has_value();
    m_copy->setVisible(hasResult);
    m_save->setVisible(hasResult);
    const QList<SectionInfo> sections = hasResult ? m_summarizer.sections() : QList<SectionInfo>();
    // With no section or one there is nothing to choose, and a click saves with no section named.
    if (sections.size() < 2) {
        // A menu left from an earlier result has to go, because the click handler saves only when
        // the button has none. It is deleted later since one of its own actions may have led to
        // this refresh.
        if (QMenu *old = m_save->menu()) {
            m_save->setMenu(nullptr);
            old->deleteLater();
        }
        return;
    }
    auto *menu = new QMenu(m_save);
    menu->setObjectName(QStringLiteral("notesSummarySaveMenu"));
    // The action keeps a copy of the section's ID, as the list is gone when this method returns.
    for (const SectionInfo &section : sections)
        menu->addAction(u"In “" + section.title + u'”', this, [this, id = section.id] { save(id); });
    // setMenu() does not take ownership of a menu, and each refresh makes a new one. The old one
    // is fetched before it is replaced, or the menus would pile up as children of the button.
    QMenu *old = m_save->menu();
    m_save->setMenu(menu);
    if (old)
        old->deleteLater();
}

// Fills the column from top to bottom: excluded notes, progress, failure, then the result. The
// parts do not shut each other out, so a result that is present during a run is drawn below the
// progress line.
void NotesSummaryView::fillContent()
{
    // takeAt() hands over the layout item but not the widget in it, so the two are disposed of
    // separately.
    while (QLayoutItem *item = m_stack->takeAt(0)) {
        // Out of the sheet at once, deleted later: the button being clicked may be among them.
        if (QWidget *widget = item->widget()) {
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const QColor orange = PanelStyle::orange();
    for (const QString &title : m_summarizer.excluded())
        m_stack->addWidget(symbolRow(QStringLiteral("lock"), excludedNotice(title), orange, PanelStyle::callout(),
                                     QStringLiteral("notesSummaryExcluded"), m_content));

    const NotesSummarizer::State &state = m_summarizer.state();
    if (state.kind == NotesSummarizer::State::Kind::working) {
        auto *row = new QWidget(m_content);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        // A bar with no range is the busy indicator Qt draws itself.
        auto *spinner = new QProgressBar(row);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(32, 8);
        layout->addWidget(spinner);
        // Falls back to the general reading sentence as long as the summarizer reports no progress
        // of its own.
        QLabel *line = PanelStyle::label(m_summarizer.progress().value_or(reading()), PanelStyle::callout(),
                                         textColour(), row);
        line->setObjectName(QStringLiteral("notesSummaryProgress"));
        layout->addWidget(line, 1);
        m_stack->addWidget(row);
    }
    if (state.kind == NotesSummarizer::State::Kind::failed)
        m_stack->addWidget(symbolRow(QStringLiteral("exclamationmark.triangle"), state.message, orange,
                                     PanelStyle::font(1.0), QStringLiteral("notesSummaryFailure"), m_content));

    const std::optional<NotesSummarizer::Result> &result = m_summarizer.result();
    // Without a result the column ends here, which also means a scorecard is shown only together
    // with a summary.
    if (!result)
        return;
    const QColor text = textColour();
    m_stack->addWidget(PanelStyle::label(QStringLiteral("Summary"), headlineFont(), text, m_content));
    QLabel *summary = madeSelectable(PanelStyle::label(result->summary, PanelStyle::font(1.0), text, m_content));
    summary->setObjectName(QStringLiteral("notesSummaryText"));
    m_stack->addWidget(summary);
    addGroup(QStringLiteral("Key points"), result->keyPoints);
    addGroup(QStringLiteral("Open action items"), result->actions);
    addGroup(QStringLiteral("Questions still open"), result->questions);
    addGroup(QStringLiteral("People mentioned"), result->people);
    if (const std::optional<NotesSummarizer::Scorecard> &scorecard = m_summarizer.scorecard())
        addScorecard(*scorecard);
}

// An empty list adds nothing, not even its heading, so a summary without questions, for example,
// goes straight from the action items to the people.
void NotesSummaryView::addGroup(const QString &heading, const QList<NotesSummarizer::Item> &items)
{
    if (items.isEmpty())
        return;
    const QColor text = textColour();
    QLabel *title = PanelStyle::label(heading, headlineFont(), text, m_content);
    title->setObjectName(QStringLiteral("notesSummaryGroup"));
    title->setContentsMargins(0, 4, 0, 0);
    m_stack->addWidget(title);
    for (const NotesSummarizer::Item &item : items) {
        auto *row = new QWidget(m_content);
        row->setObjectName(QStringLiteral("notesSummaryItem"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(PanelStyle::label(QStringLiteral("•"), PanelStyle::font(1.0), text, row), 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(1);
        lines->addWidget(madeSelectable(PanelStyle::label(item.text, PanelStyle::font(1.0), text, row)));
        // noteLink() makes the button a child of m_content. It moves into the row when this column
        // of lines joins the row's layout, and from then on it is deleted with the row.
        lines->addWidget(noteLink(item.pageID, item.pageTitle), 0, Qt::AlignLeft);
        layout->addLayout(lines, 1);
        m_stack->addWidget(row);
    }
}

// Adds the scorecard's one-line summary, a row for each element, and the gaps if there are any.
void NotesSummaryView::addScorecard(const NotesSummarizer::Scorecard &scorecard)
{
    const QColor text = textColour();
    const QColor secondary = secondaryColour();
    QLabel *summary = PanelStyle::label(scorecard.summary(), headlineFont(), text, m_content);
    summary->setObjectName(QStringLiteral("notesSummaryScorecard"));
    summary->setContentsMargins(0, 4, 0, 0);
    m_stack->addWidget(summary);
    for (const ElementStatus &entry : scorecard.entries) {
        auto *row = new QWidget(m_content);
        row->setObjectName(QStringLiteral("notesSummaryEntry"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        const bool known = entry.status == ElementStatus::Status::known;
        const bool partial = entry.status == ElementStatus::Status::partial;
        // Symbol, colour and word follow the same status. A partial element gets the half-filled
        // circle, orange and "partial"; one neither known nor partial gets the empty circle, the
        // secondary colour and "missing".
        const QString symbol = known     ? QStringLiteral("checkmark.circle.fill")
                               : partial ? QStringLiteral("circle.lefthalf.filled")
                                         : QStringLiteral("circle");
        const QColor tint = known ? PanelStyle::green() : partial ? PanelStyle::orange() : secondary;
        layout->addWidget(symbolPicture(symbol, tint, PanelStyle::font(1.0), row), 0, Qt::AlignTop);
        QLabel *element = PanelStyle::label(entry.element, PanelStyle::font(1.0), text, row);
        element->setWordWrap(false);
        layout->addWidget(element, 0, Qt::AlignTop);
        layout->addWidget(PanelStyle::label(QString::fromLatin1(statusWord(entry.status)), PanelStyle::caption(),
                                            secondary, row),
                          0, Qt::AlignTop);
        // Pushes the note's link to the right edge, away from the element and its status.
        layout->addStretch(1);
        // A link needs both the page to open and a title to show; with only one of them the row
        // has no link.
        if (entry.pageID && entry.pageTitle)
            layout->addWidget(noteLink(*entry.pageID, *entry.pageTitle), 0, Qt::AlignTop);
        m_stack->addWidget(row);
    }
    if (scorecard.gaps.isEmpty())
        return;
    QLabel *gaps = PanelStyle::label(QStringLiteral("Biggest gaps"), headlineFont(), text, m_content);
    gaps->setObjectName(QStringLiteral("notesSummaryGaps"));
    gaps->setContentsMargins(0, 4, 0, 0);
    m_stack->addWidget(gaps);
    for (const QString &gap : scorecard.gaps) {
        // The bullet is part of the text here, so a wrapped gap continues under its bullet, unlike
        // the items of a group.
        QLabel *line = PanelStyle::label(QStringLiteral("• ") + gap, PanelStyle::font(1.0), text, m_content);
        line->setObjectName(QStringLiteral("notesSummaryGap"));
        m_stack->addWidget(line);
    }
}

QWidget *NotesSummaryView::noteLink(const QString &pageID, const QString &pageTitle)
{
    QPushButton *link = PanelStyle::linkButton(pageTitle, m_palette, m_content);
    link->setObjectName(QStringLiteral("notesSummaryNoteLink"));
    link->setAutoDefault(false);
    // The ID is copied into the handler, since the item it came from belongs to a result that may
    // be replaced before the click.
    connect(link, &QPushButton::clicked, this, [this, pageID] { follow(pageID); });
    return link;
}

// Puts the sheet down first, then opens the note. m_pages is still read after setShowing(false),
// so the dialog must not be deleted directly inside that call.
void NotesSummaryView::follow(const QString &pageID)
{
    m_summarizer.setShowing(false);
    m_pages.openLink(QStringLiteral("velt://page/") + pageID);
}

// An empty sectionID means that no section was chosen, which is what a plain click on the button
// passes. The save comes before the sheet is told to close.
void NotesSummaryView::save(const std::optional<QString> &sectionID)
{
    // Nothing saved (the model gone, no section for the notes) closes the sheet all the same.
    m_summarizer.save(sectionID);
    m_summarizer.setShowing(false);
}
