#include "UI/Assistant/CallQuestionsSection.h"

#include "AI/Panel/CallQuestions.h"
#include "AI/Panel/FeedRules.h"
#include "Platform/Clock.h"
#include "UI/Assistant/PanelPeers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

QLabel *adviceSubhead(const QString &title, const ThemePalette &palette, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    label->setObjectName(QStringLiteral("adviceSubhead"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(PanelStyle::font(0.95, true));
    label->setContentsMargins(0, 8, 0, 0);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, PanelStyle::colour(palette.text));
    label->setPalette(colours);
    return label;
}

CallQuestionsSection::CallQuestionsSection(CallQuestions &calls, const QString &pageID,
                                           const QList<AdviceItem> &questions, const std::optional<PageAdvice> &advice,
                                           const QString &body, const Actions &actions, const AdviceRowView::Look &look,
                                           QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("callQuestions"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto quiet = [&](const QString &text, const QFont &font) {
        auto *label = new QLabel(text, this);
        label->setFont(font);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, PanelStyle::colour(look.palette.secondary));
        label->setPalette(colours);
        return label;
    };

    auto *header = new QHBoxLayout;
    m_heading = adviceSubhead(FeedRules::questionsHeading(questions.size()), look.palette, this);
    header->addWidget(m_heading);
    header->addWidget(quiet(QStringLiteral("From the call"), PanelStyle::font(0.75)));
    header->addStretch(1);
    const bool refreshing = calls.refreshing(pageID);
    if (refreshing) {
        m_progress = new QProgressBar(this);
        m_progress->setRange(0, 0);
        m_progress->setFixedSize(40, 6);
        m_progress->setTextVisible(false);
        header->addWidget(m_progress);
    }
    stack->addLayout(header);
    // The links stand in a row of their own: beside the heading they held the panel's column wider than the
    // panel, and whatever followed the questions was drawn past its edge.
    auto *links = new QHBoxLayout;
    links->setSpacing(12);
    m_refresh = PanelStyle::linkButton(QStringLiteral("Refresh questions"), look.palette, this);
    m_refresh->setToolTip(CallQuestions::refreshHelp());
    m_refresh->setEnabled(!refreshing);
    connect(m_refresh, &QPushButton::clicked, this, [&calls, pageID] { calls.refresh(pageID); });
    links->addWidget(m_refresh);
    if (!questions.isEmpty()) {
        m_copy = PanelStyle::linkButton(QStringLiteral("Copy All"), look.palette, this);
        connect(m_copy, &QPushButton::clicked, this, [questions, go = actions.copyAll] { go(questions); });
        links->addWidget(m_copy);
        m_add = PanelStyle::linkButton(QStringLiteral("Add to Page"), look.palette, this);
        m_add->setToolTip(FeedRules::addQuestionsHelp());
        connect(m_add, &QPushButton::clicked, this, [questions, go = actions.addToPage] { go(questions); });
        links->addWidget(m_add);
    }
    links->addStretch(1);
    stack->addLayout(links);

    if (questions.isEmpty()) {
        m_waiting = quiet(CallQuestions::waitingText(calls.transcriptProblem()), PanelStyle::callout());
        m_waiting->setObjectName(QStringLiteral("callQuestionsWaiting"));
        stack->addWidget(m_waiting);
    }
    const PageAdvice rowAdvice = advice.value_or(PageAdvice::fresh(look.clock.now()));
    for (const AdviceItem &question : questions) {
        AdviceRowView::Facts facts{question, pageID, body, calls.recorded(pageID),
                                   AdviceRowRules::matchedAction(question, rowAdvice.actionItems),
                                   actions.stampOf ? actions.stampOf(AdviceRowRules::highlightKey(pageID, question))
                                                   : std::nullopt};
        stack->addWidget(new AdviceRowView(facts, actions.row, look, this));
    }
    if (const std::optional<QString> notice = calls.notice(pageID)) {
        QLabel *line = quiet(*notice, PanelStyle::font(0.75));
        line->setObjectName(QStringLiteral("callQuestionsNotice"));
        stack->addWidget(line);
    }
}
