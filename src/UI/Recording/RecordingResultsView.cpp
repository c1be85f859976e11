/*
 * Turns the recorder's entry for one page into a column of widgets under a fixed heading. The
 * constructor looks the entry up once and follows its state: a busy line while the recording is
 * read, one message when there is no summary, or the summary's rows. Those rows come from
 * blocks(), which needs no widgets and pairs what each row shows with the Markdown its button
 * hands to the recorder. Nothing here listens for later changes, so a view shows the entry as it
 * stood when the view was made.
 */
#include "UI/Recording/RecordingResultsView.h"

#include "AI/Recording/RecordingController.h"
#include "App/Core/ThemePalette.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/CallQuestionsSection.h"
#include "UI/Assistant/PanelPeers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Also the mark by which the constructor tells a gap row from the others when it picks the icon's
// colour, so no other kind of row may use it.
const QString gapSymbol = QStringLiteral("exclamationmark.circle");

// Cuts the first six characters, the length of "- [ ] ", so "- [ ] Send the plan" is shown as
// "Send the plan". The cut is by length alone: if stepMarkdown() began its line differently, the
// row would lose part of its text.
QString stepText(const RecordingResults::Step &step)
{
    // The Markdown line without its task box is what the row shows.
    return RecordingResults::stepMarkdown(step).mid(QStringLiteral("- [ ] ").size());
}

} // namespace

const QString &RecordingResultsView::addHelp()
{
    // Made on the first call and kept, which is what lets the function return a reference.
    static const QString help = QStringLiteral("Puts this in the note, after the line the cursor is in");
    return help;
}

// An empty part adds no block, so a subhead never stands without rows, and a summary with nothing
// in it gives an empty list.
QList<RecordingResultsView::Block> RecordingResultsView::blocks(const RecordingResults &results)
{
    QList<Block> out;
    if (!results.overview.isEmpty())
        out.append({std::nullopt,
                    {{QStringLiteral("text.alignleft"), results.overview, QStringLiteral("**Overview:** ") + results.overview}}});
    if (!results.nextSteps.isEmpty()) {
        Block steps{QStringLiteral("Next steps"), {}};
        for (const RecordingResults::Step &step : results.nextSteps)
            steps.rows.append({QStringLiteral("checklist"), stepText(step), RecordingResults::stepMarkdown(step)});
        out.append(steps);
    }
    if (!results.gaps.isEmpty()) {
        // With a methodology named "ABC" the subhead reads "ABC gaps"; without one it reads
        // "Checklist gaps".
        Block gaps{results.methodology.value_or(QStringLiteral("Checklist")) + QStringLiteral(" gaps"), {}};
        for (const RecordingResults::Gap &gap : results.gaps) {
            const QString text = gap.element + QStringLiteral(": ") + gap.text;
            // An element "Budget" with the text "no figure" is shown as "Budget: no figure" and
            // added as the list item "- Budget: no figure".
            gaps.rows.append({gapSymbol, text, QStringLiteral("- ") + text});
        }
        out.append(gaps);
    }
    return out;
}

RecordingResultsView::RecordingResultsView(RecordingController &recorder, const QString &pageID,
                                           const ThemePalette &palette, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("recordingResults"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    const QColor ai = PanelStyle::colour(palette.ai);
    const QColor secondary = PanelStyle::colour(palette.secondary);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(AISymbols::pixmap(QStringLiteral("waveform"), ai, 14, devicePixelRatioF()));
    heading->addWidget(symbol);
    QLabel *title = adviceSubhead(QStringLiteral("From the recording"), palette, this);
    title->setContentsMargins(0, 0, 0, 0);
    heading->addWidget(title);
    heading->addStretch(1);
    stack->addLayout(heading);

    const auto entry = recorder.results().constFind(pageID);
    // Without an entry the view is left with its heading alone, and addButtons() is empty.
    if (entry == recorder.results().cend())
        return;
    const RecordingResults &results = *entry;
    if (std::holds_alternative<RecordingResults::Working>(results.state)) {
        auto *line = new QHBoxLayout;
        auto *spinner = new QProgressBar(this);
        // Equal minimum and maximum make Qt draw a bar that moves without showing progress.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(24, 6);
        line->addWidget(spinner);
        line->addWidget(PanelStyle::label(QStringLiteral("Reading the recording…"), PanelStyle::caption(), secondary, this), 1);
        stack->addLayout(line);
        return;
    }
    if (const auto *none = std::get_if<RecordingResults::NoAI>(&results.state)) {
        stack->addWidget(PanelStyle::label(none->message, PanelStyle::caption(), secondary, this));
        return;
    }
    if (const auto *failed = std::get_if<RecordingResults::Failed>(&results.state)) {
        stack->addWidget(PanelStyle::label(failed->message, PanelStyle::caption(), secondary, this));
        return;
    }
    // The states handled above have returned, so what is left is a finished summary.
    for (const Block &block : blocks(results)) {
        // The overview's block has no subhead and follows the heading directly.
        if (block.subhead)
            stack->addWidget(adviceSubhead(*block.subhead, palette, this));
        for (const Row &row : block.rows) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *icon = new QLabel(this);
            icon->setFixedWidth(16);
            const QColor tint = row.symbol == gapSymbol ? PanelStyle::orange() : ai;
            icon->setPixmap(AISymbols::pixmap(row.symbol, tint, 14, devicePixelRatioF()));
            line->addWidget(icon, 0, Qt::AlignTop);
            QLabel *text = PanelStyle::label(row.text, PanelStyle::callout(), PanelStyle::colour(palette.text), this);
            text->setObjectName(QStringLiteral("recordingResultText"));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(text, 1);
            QPushButton *add = PanelStyle::addToNoteButton(row.text, palette, this);
            add->setToolTip(addHelp());
            // The page and the Markdown are copied into the slot, since the row is gone once the
            // loop ends. The recorder is held by reference and must outlive the view.
            connect(add, &QPushButton::clicked, this,
                    [&recorder, pageID, markdown = row.markdown] { recorder.add(markdown, pageID); });
            line->addWidget(add, 0, Qt::AlignTop);
            // Kept in the order of the rows, across all blocks.
            m_adds.append(add);
            stack->addLayout(line);
        }
    }
}
