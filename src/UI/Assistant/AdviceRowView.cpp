#include "UI/Assistant/AdviceRowView.h"

#include "AI/Panel/FeedRules.h"
#include "AI/Panel/SafeLinks.h"
#include "AI/Research/ResearchReport.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/FreshHighlight.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/Research/LinkGroupView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *symbolLabel(const QString &symbol, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFixedWidth(16);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setPixmap(AISymbols::pixmap(symbol, tint, 14, parent->devicePixelRatioF()));
    return label;
}

QLabel *quiet(const QString &text, const QFont &font, const ThemePalette &palette, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, PanelStyle::colour(palette.secondary));
    label->setPalette(colours);
    return label;
}

} // namespace

AdviceRowView::AdviceRowView(const Facts &facts, const Actions &actions, const Look &look, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("adviceRow"));
    const AdviceItem &item = facts.item;
    const bool isAction = item.kind == AdviceItem::Kind::action;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(8);

    if (isAction) {
        m_check = new QCheckBox(this);
        m_check->setChecked(facts.matched.item.done);
        m_check->setAccessibleName(AdviceRowRules::text(item, facts.matched));
        const std::optional<qsizetype> index = facts.matched.index;
        connect(m_check, &QCheckBox::toggled, this, [this, index, tick = actions.tick](bool done) {
            if (index && tick)
                tick(*index, done);
            else
                // Nothing stored to tick: the box shows what is stored.
                m_check->setChecked(false);
        });
        row->addWidget(m_check, 0, Qt::AlignTop);
    } else {
        const QColor tint = AdviceRowRules::warns(item.kind) ? PanelStyle::orange() : PanelStyle::colour(look.palette.ai);
        row->addWidget(symbolLabel(AdviceRowRules::symbolName(item.kind), tint, this), 0, Qt::AlignTop);
    }

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    const QString shown = AdviceRowRules::text(item, facts.matched);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("adviceRowText"));
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_text->setFont(PanelStyle::callout());
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString html = SafeLinks::plainHtml(shown);
    m_text->setText(AdviceRowRules::struckThrough(item, facts.matched) ? QStringLiteral("<s>") + html + QStringLiteral("</s>")
                                                                       : html);
    column->addWidget(m_text);

    auto *source = new QHBoxLayout;
    source->setSpacing(10);
    const QString label = AdviceRowRules::sourceLabel(item, facts.body, facts.recorded);
    const QString tip = AdviceRowRules::quoteTooltip(item.quote);
    switch (AdviceRowRules::source(item, facts.body, facts.recorded)) {
    case AdviceRowRules::Source::otherPage: {
        QPushButton *open = PanelStyle::linkButton(item.sourceLabel(), look.palette, this);
        open->setToolTip(tip);
        connect(open, &QPushButton::clicked, this, [page = *item.fromPageID, go = actions.openPage] {
            if (go)
                go(page);
        });
        source->addWidget(open);
        break;
    }
    case AdviceRowRules::Source::plain:
        source->addWidget(quiet(item.sourceLabel(), PanelStyle::font(0.8), look.palette, this));
        break;
    case AdviceRowRules::Source::call: {
        QLabel *call = quiet(label, PanelStyle::font(0.8), look.palette, this);
        call->setToolTip(tip);
        source->addWidget(call);
        break;
    }
    case AdviceRowRules::Source::reveal: {
        QPushButton *reveal = PanelStyle::linkButton(item.sourceLabel(), look.palette, this);
        reveal->setToolTip(tip);
        connect(reveal, &QPushButton::clicked, this, [quote = *item.quote, go = actions.reveal] {
            if (go)
                go(quote);
        });
        source->addWidget(reveal);
        break;
    }
    }
    if (isAction && actions.research)
        if (const std::optional<QString> subject = ResearchReport::researchSubject(item.text)) {
            m_research = PanelStyle::linkButton(QStringLiteral("Research"), look.palette, this);
            m_research->setObjectName(QStringLiteral("researchAction"));
            m_research->setToolTip(LinkGroupView::plainTip(QStringLiteral("Research ") + *subject + QStringLiteral(" on the web")));
            connect(m_research, &QPushButton::clicked, this,
                    [request = facts.matched.item.display(), subject = *subject, go = actions.research] { go(request, subject); });
            source->addWidget(m_research);
        }
    // An item the page holds as a task is already there.
    if (isAction && !facts.matched.item.onPage) {
        QPushButton *add = PanelStyle::linkButton(QStringLiteral("Add to Page"), look.palette, this);
        add->setObjectName(QStringLiteral("addActionToPage"));
        connect(add, &QPushButton::clicked, this, [matched = facts.matched.item, go = actions.addToPage] {
            if (go)
                go(matched);
        });
        source->addWidget(add);
    }
    if (item.kind == AdviceItem::Kind::question && facts.recorded) {
        QPushButton *add = PanelStyle::addToNoteButton(item.text, look.palette, this);
        add->setToolTip(QStringLiteral("Puts this question in the note, after the line the cursor is in"));
        connect(add, &QPushButton::clicked, this, [line = QStringLiteral("- ") + item.text, go = actions.addLine] {
            if (go)
                go(line);
        });
        source->addWidget(add);
    }
    source->addStretch(1);
    column->addLayout(source);
    row->addLayout(column, 1);

    m_glow = new FreshHighlight(this, look.clock, look.reducedMotion, facts.stamp);
}

ChecklistRowView::ChecklistRowView(const ChecklistItem &item, const std::optional<QDateTime> &stamp,
                                   const AdviceRowView::Look &look, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("checklistRow"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(8);
    const FeedRules::CheckState state = FeedRules::checkState(item);
    const auto [symbol, tint] = [&]() -> std::pair<QString, QColor> {
        switch (state) {
        case FeedRules::CheckState::done:
            return {QStringLiteral("checkmark.circle.fill"), PanelStyle::green()};
        case FeedRules::CheckState::partial:
            return {QStringLiteral("circle.lefthalf.filled"), PanelStyle::orange()};
        case FeedRules::CheckState::missing:
            break;
        }
        return {QStringLiteral("circle"), PanelStyle::colour(look.palette.secondary)};
    }();
    QLabel *mark = symbolLabel(symbol, tint, this);
    mark->setObjectName(QStringLiteral("checklistSymbol"));
    mark->setProperty("symbol", symbol);
    row->addWidget(mark, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *name = new QLabel(SafeLinks::plainHtml(item.item), this);
    name->setTextFormat(Qt::RichText);
    name->setWordWrap(true);
    name->setFont(PanelStyle::callout());
    line->addWidget(name, 1);
    QLabel *word = quiet(FeedRules::word(state), PanelStyle::font(0.75), look.palette, this);
    word->setObjectName(QStringLiteral("checklistWord"));
    word->setWordWrap(false);
    line->addWidget(word, 0, Qt::AlignTop);
    column->addLayout(line);
    if (item.note && !item.note->isEmpty())
        column->addWidget(quiet(*item.note, PanelStyle::caption(), look.palette, this));
    row->addLayout(column, 1);
    m_glow = new FreshHighlight(this, look.clock, look.reducedMotion, stamp);
}
