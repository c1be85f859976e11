#include "UI/AskNotes/ExchangeView.h"

#include "AI/AskNotes/AskPanelRules.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Shell/AppModel.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/AskNotes/KeptHeightLabel.h"
#include "UI/DesktopOpener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// A paragraph of the answer.
class ParagraphLabel : public KeptHeightLabel {
public:
    using KeptHeightLabel::KeptHeightLabel;
    // `plain` is the paragraph's text as written, its words the ones `html` shows.
    void setParagraph(const QString &html, const QString &plain)
    {
        m_hints.reset();
        m_shapesKept = false;
        m_plain = plain;
        setText(html);
    }
    // A label works these out by laying its text out at four widths, again at every change of the growing
    // paragraph, twenty times a second. The column takes a paragraph's height for its width; these only say
    // how narrow it may go (its widest word) and what it would like, which the words' measures tell well enough.
    QSize minimumSizeHint() const override { return hints().minimum; }
    QSize sizeHint() const override { return hints().preferred; }

protected:
    void forgetMeasures() override
    {
        m_hints.reset();
        KeptHeightLabel::forgetMeasures();
    }
    // A text layout forgets its shaped glyphs after each layout and each paint, so every paint of a paragraph
    // shaped its text again: while an answer streams, the view scrolls at each growth and every paragraph on
    // screen repaints. The paragraph's blocks keep their shapes until its text or width changes.
    void paintEvent(QPaintEvent *event) override
    {
        if (!m_shapesKept) {
            heightForWidth(width()); // the label fills its document on first measure
            if (const QTextDocument *document = findChild<QTextDocument *>()) {
                for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                    block.layout()->setCacheEnabled(true);
            }
            m_shapesKept = true;
        }
        QLabel::paintEvent(event);
    }

private:
    struct Hints {
        QSize minimum;
        QSize preferred;
    };
    const Hints &hints() const
    {
        if (m_hints)
            return *m_hints;
        ensurePolished();
        const QFontMetrics metrics = fontMetrics();
        const QStringList words = m_plain.simplified().split(u' ', Qt::SkipEmptyParts);
        // The widest word is among the longest: measured, those few; the rest only counted.
        QList<qsizetype> lengths;
        lengths.reserve(words.size());
        qsizetype letters = 0;
        for (const QString &word : words) {
            lengths.append(word.size());
            letters += word.size() + 1;
        }
        qsizetype measuredFrom = 0; // the third-longest length, or the shortest of fewer words
        if (!lengths.isEmpty()) {
            const auto third = lengths.begin() + qMin<qsizetype>(2, lengths.size() - 1);
            std::nth_element(lengths.begin(), third, lengths.end(), std::greater<>());
            measuredFrom = *third;
        }
        int widest = 0;
        for (const QString &word : words) {
            if (word.size() >= measuredFrom)
                widest = qMax(widest, metrics.horizontalAdvance(word));
        }
        const QMargins margins = contentsMargins();
        const int line = metrics.lineSpacing();
        const int whole = int(letters * metrics.averageCharWidth());
        const int preferred = qMax(widest, qMin(whole, 80 * metrics.horizontalAdvance(u'x')));
        const int lines = preferred > 0 ? qMax(1, (whole + preferred - 1) / preferred) : 1;
        const int across = margins.left() + margins.right();
        const int down = margins.top() + margins.bottom();
        m_hints = Hints{QSize(widest + across, line + down), QSize(preferred + across, lines * line + down)};
        return *m_hints;
    }

    QString m_plain;
    bool m_shapesKept = false;
    mutable std::optional<Hints> m_hints;
};

} // namespace

ExchangeView::ExchangeView(ClaudeSearch &search, AppModel &model, const ClaudeSearch::Exchange &exchange,
                           QWidget *parent)
    : QWidget(parent), m_search(search), m_model(model), m_exchange(exchange), m_openOutside(&openWithDesktop)
{
    const ThemePalette &palette = model.window().palette();
    const QColor secondary = PanelStyle::colour(palette.secondary);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // In the panel's own text colour, which follows its background.
    m_question = new KeptHeightLabel(this);
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    m_question->setFont(PanelStyle::font(0.95, true));
    m_question->setObjectName(QStringLiteral("askQuestion"));
    // Beside a stretch rather than aligned left: an aligned item is laid out at the label's preferred width but
    // given the height its text takes at the column's full width, which cuts a question that wraps.
    auto *questionRow = new QHBoxLayout;
    questionRow->setContentsMargins(0, 0, 0, 0);
    questionRow->addWidget(m_question);
    questionRow->addStretch(1);
    column->addLayout(questionRow);

    m_reading = new KeptHeightLabel(this);
    PanelStyle::shapeLabel(m_reading, PanelStyle::caption(), secondary);
    m_reading->setObjectName(QStringLiteral("askReadingLine"));
    // Two lines at most: a long list of titles is cut at its end, not the panel stretched. Held at the top, the
    // first titles stay whole; centred, the cut would fall on the first line and the third alike.
    m_reading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_reading->setMaximumHeight(m_reading->fontMetrics().lineSpacing() * 2);
    column->addWidget(m_reading);

    m_waiting = new QWidget(this);
    auto *waiting = new QHBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(6);
    auto *spinner = new QProgressBar(m_waiting);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 6);
    waiting->addWidget(spinner, 0, Qt::AlignVCenter);
    m_waitingText = PanelStyle::label(AskPanelRules::readingYourNotes(), PanelStyle::callout(), secondary, m_waiting);
    waiting->addWidget(m_waitingText, 1);
    column->addWidget(m_waiting);

    m_failureRow = new QWidget(this);
    auto *failure = new QHBoxLayout(m_failureRow);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(6);
    m_failureIcon = new QLabel(m_failureRow);
    m_failureIcon->setPixmap(AISymbols::pixmap(QStringLiteral("exclamationmark.triangle"), PanelStyle::orange(), 14,
                                               devicePixelRatioF()));
    failure->addWidget(m_failureIcon, 0, Qt::AlignTop);
    m_failure = PanelStyle::label(QString(), PanelStyle::callout(), PanelStyle::orange(), m_failureRow);
    m_failure->setObjectName(QStringLiteral("askFailure"));
    failure->addWidget(m_failure, 1);
    column->addWidget(m_failureRow);

    m_answer = new QWidget(this);
    m_paragraphs = new QVBoxLayout(m_answer);
    m_paragraphs->setContentsMargins(0, 0, 0, 0);
    m_paragraphs->setSpacing(m_question->fontMetrics().lineSpacing() / 2);
    column->addWidget(m_answer);

    m_sources = new QWidget(this);
    m_sourceRows = new QVBoxLayout(m_sources);
    m_sourceRows->setContentsMargins(0, 0, 0, 0);
    m_sourceRows->setSpacing(3);
    m_sourcesHeading = PanelStyle::label(QStringLiteral("Sources"), PanelStyle::font(0.85, true), secondary, m_sources);
    m_sourceRows->addWidget(m_sourcesHeading);
    column->addWidget(m_sources);

    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    m_insert = PanelStyle::linkButton(QStringLiteral("Insert into Page"), palette, m_actions);
    m_copy = PanelStyle::linkButton(QStringLiteral("Copy"), palette, m_actions);
    actions->addWidget(m_insert);
    actions->addWidget(m_copy);
    actions->addStretch(1);
    column->addWidget(m_actions);
    connect(m_insert, &QPushButton::clicked, this, [this] { m_search.insertIntoPage(m_exchange); });
    // The answer as it came, with its bracketed numbers and without the links the view adds.
    connect(m_copy, &QPushButton::clicked, this, [this] { QGuiApplication::clipboard()->setText(m_exchange.answer); });
    connect(&model.editor(), &EditorSession::openPageChanged, this, &ExchangeView::showInsertState);
    connect(&model.window(), &WindowState::paletteChanged, this, &ExchangeView::applyPalette);
    applyPalette();

    draw();
    showInsertState();
}

void ExchangeView::setExchange(const ClaudeSearch::Exchange &exchange)
{
    if (exchange == m_exchange)
        return;
    m_exchange = exchange;
    draw();
}

void ExchangeView::openAnswerLink(const QString &address)
{
    const AskPanelRules::AnswerLink link = AskPanelRules::answerLink(address, m_exchange.candidates);
    switch (link.route) {
    case AskPanelRules::AnswerLink::Route::system:
        m_openOutside(address);
        break;
    case AskPanelRules::AnswerLink::Route::page:
        m_model.editor().openPageByID(link.pageID);
        break;
    case AskPanelRules::AnswerLink::Route::none:
        break;
    }
}

void ExchangeView::draw()
{
    ++m_draws;
    m_question->setText(m_exchange.question);
    const std::optional<QString> reading = AskPanelRules::readingLine(m_exchange.candidates);
    m_reading->setText(reading.value_or(QString()));
    m_reading->setVisible(reading.has_value());

    const AskPanelRules::Display display = AskPanelRules::display(m_exchange);
    using Display = AskPanelRules::Display;
    m_waiting->setVisible(display == Display::waiting);
    m_failureRow->setVisible(display == Display::failed);
    m_failure->setText(m_exchange.failure.value_or(QString()));
    const bool answered = display == Display::answering || display == Display::finished;
    m_answer->setVisible(answered);
    if (answered)
        drawAnswer();
    if (display != Display::finished) {
        m_actions->hide();
        drawSources();
        return;
    }
    // The sources and actions come a turn after the answer's last words, so that the end of a long answer
    // does not keep the window waiting for both at once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (AskPanelRules::display(m_exchange) != AskPanelRules::Display::finished)
                return;
            m_actions->show();
            drawSources();
        },
        Qt::QueuedConnection);
}

QString ExchangeView::answerHtml() const
{
    QStringList html;
    for (const QLabel *label : m_paragraphLabels)
        html << label->text();
    return html.join(QStringLiteral("<br>"));
}

void ExchangeView::drawAnswer()
{
    const QStringList texts = AskPanelRules::answerBlocks(m_exchange.answer);
    while (m_paragraphLabels.size() > texts.size()) {
        delete m_paragraphLabels.takeLast();
        m_paragraphsDrawn.removeLast();
    }
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const Paragraph paragraph{texts.at(i), AskPanelRules::citedIn(texts.at(i), m_exchange)};
        if (i < m_paragraphsDrawn.size() && m_paragraphsDrawn.at(i) == paragraph)
            continue;
        if (i == m_paragraphLabels.size()) {
            auto *label = new ParagraphLabel(m_answer);
            label->setObjectName(QStringLiteral("askAnswer"));
            label->setTextFormat(Qt::RichText);
            label->setWordWrap(true);
            label->setFont(PanelStyle::callout());
            label->setTextInteractionFlags(Qt::TextBrowserInteraction);
            label->setOpenExternalLinks(false);
            connect(label, &QLabel::linkActivated, this, &ExchangeView::openAnswerLink);
            m_paragraphs->addWidget(label);
            m_paragraphLabels.append(label);
            m_paragraphsDrawn.append(paragraph);
        } else {
            m_paragraphsDrawn[i] = paragraph;
        }
        static_cast<ParagraphLabel *>(m_paragraphLabels.at(i))
            ->setParagraph(AskPanelRules::blockHtml(paragraph.text, paragraph.cited, m_exchange.candidates),
                           paragraph.text);
    }
}

void ExchangeView::drawSources()
{
    const QList<AskPanelRules::SourceRow> rows = AskPanelRules::display(m_exchange) == AskPanelRules::Display::finished
                                                     ? AskPanelRules::sources(m_exchange)
                                                     : QList<AskPanelRules::SourceRow>();
    m_sources->setVisible(!rows.isEmpty());
    if (m_sourcesDrawn == m_exchange.citations && m_sourceButtons.size() == rows.size())
        return;
    m_sourcesDrawn = m_exchange.citations;
    qDeleteAll(m_sourceButtons);
    m_sourceButtons.clear();
    const ThemePalette &palette = m_model.window().palette();
    const QIcon page = rows.isEmpty() ? QIcon() : AISymbols::icon(QStringLiteral("doc.text"), PanelStyle::colour(palette.accent));
    for (const AskPanelRules::SourceRow &row : rows) {
        QPushButton *button = PanelStyle::linkButton(row.label, palette, m_sources);
        button->setIcon(page);
        button->setToolTip(row.label);
        // One line: a long title is cut at the column's edge rather than widening it.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        const QString pageID = row.pageID;
        connect(button, &QPushButton::clicked, this, [this, pageID] { m_model.editor().openPageByID(pageID); });
        m_sourceRows->addWidget(button);
        m_sourceButtons.append(button);
    }
}

void ExchangeView::applyPalette()
{
    const ThemePalette &palette = m_model.window().palette();
    const QColor secondary = PanelStyle::colour(palette.secondary);
    m_question->setStyleSheet(QStringLiteral("QLabel#askQuestion { background: %1; border-radius: 10px; padding: 6px 10px; }")
                                  .arg(PanelStyle::cssRgba(PanelStyle::colour(palette.accent), 0.18)));
    for (QWidget *label : {static_cast<QWidget *>(m_reading), static_cast<QWidget *>(m_waitingText),
                           static_cast<QWidget *>(m_sourcesHeading)})
        PanelStyle::recolour(label, secondary);
    for (QPushButton *button : m_sourceButtons + QList<QPushButton *>{m_insert, m_copy})
        PanelStyle::recolourLinkButton(button, palette);
    m_sourcesDrawn.reset();
    drawSources();
}

void ExchangeView::showInsertState() { m_insert->setEnabled(m_model.editor().openPage().has_value()); }
