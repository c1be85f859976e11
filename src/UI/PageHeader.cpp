#include "UI/PageHeader.h"

#include "App/Library/LibrarySession.h"
#include "App/Core/WindowState.h"
#include "Platform/Clock.h"
#include "UI/TagEditor.h"

#include <QEvent>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QColor toColor(RGBColor rgb) { return QColor::fromRgb(rgb); }

// A small calendar outline in the text colour.
class CalendarSymbol : public QWidget {
public:
    explicit CalendarSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(13, 13); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(foregroundRole()), 1.1));
        p.drawRoundedRect(QRectF(1.5, 2.5, 10, 9), 1.5, 1.5);
        p.drawLine(QPointF(1.5, 5.5), QPointF(11.5, 5.5));
        p.drawLine(QPointF(4, 1), QPointF(4, 3.5));
        p.drawLine(QPointF(9, 1), QPointF(9, 3.5));
    }
};

// The section's colour as a thin rounded bar; without one, the muted text colour of the palette in force.
class SectionBar : public QWidget {
public:
    using QWidget::QWidget;
    void setColour(std::optional<QColor> colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour.value_or(palette().color(QPalette::PlaceholderText)));
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    std::optional<QColor> m_colour;
};

} // namespace

TitleField::TitleField(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setPlaceholderText(QStringLiteral("Untitled"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    QFont f = font();
    f.setPixelSize(26);
    f.setBold(true);
    setFont(f);
    viewport()->setAutoFillBackground(false);
    // The header's own background shows through.
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

QSize TitleField::sizeHint() const
{
    // Grows with the wrapped lines of a long title.
    const int lines = std::max(1, int(document()->documentLayout()->documentSize().height()));
    const int lineHeight = fontMetrics().lineSpacing();
    return {200, std::max(lineHeight, lines * lineHeight) + 4};
}

void TitleField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT returnPressed();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TitleField::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void TitleField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // A menu or the window losing activation is not leaving the field.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        Q_EMIT focusChanged(false);
}

void TitleField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    updateGeometry();
}

PageHeader::PageHeader(LibrarySession &library, LibraryOperations &operations, PageActions &actions,
                       WindowState &window, EditorBridge *editor, QWidget *parent)
    : QWidget(parent), m_library(library), m_window(window), m_state(operations, editor)
{
    // Centred block of at most 900 points, its content aligned to its leading edge.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *block = new QWidget(this);
    block->setMaximumWidth(900);
    outer->addStretch(1);
    outer->addWidget(block, 1000);
    outer->addStretch(1);

    auto *row = new QHBoxLayout(block);
    m_row = row;
    row->setContentsMargins(32, 14, 48, 8);
    row->setSpacing(12);
    m_bar = new SectionBar(block);
    m_bar->setFixedWidth(4);
    row->addWidget(m_bar);

    auto *column = new QVBoxLayout;
    m_column = column;
    column->setSpacing(6);
    row->addLayout(column, 1);
    m_title = new TitleField(block);
    column->addWidget(m_title);

    m_info = new QWidget(block);
    QFont caption = font();
    caption.setPointSizeF(std::max(7.0, caption.pointSizeF() - 1));
    m_info->setFont(caption);
    applySecondaryColours();
    column->addWidget(m_info);

    m_dates = new QWidget(m_info);
    auto *dates = new QHBoxLayout(m_dates);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->setSpacing(10);
    auto *createdGroup = new QHBoxLayout;
    createdGroup->setSpacing(4);
    createdGroup->addWidget(new CalendarSymbol(m_dates));
    m_created = new QLabel(m_dates);
    createdGroup->addWidget(m_created);
    dates->addLayout(createdGroup);
    m_edited = new QLabel(m_dates);
    dates->addWidget(m_edited);

    m_divider = new QFrame(m_info);
    static_cast<QFrame *>(m_divider)->setFrameShape(QFrame::VLine);
    m_divider->setFixedSize(1, 12);
    m_tags = new TagEditor(actions, m_info);

    connect(m_title, &QPlainTextEdit::textChanged, this, [this] { m_state.titleDraft = m_title->toPlainText(); });
    connect(m_title, &TitleField::returnPressed, this,
            [this] { m_state.commitTitle(PageHeaderState::CommitReason::returnKey); });
    connect(m_title, &TitleField::focusChanged, this, [this](bool focused) {
        m_state.titleFocused = focused;
        if (!focused)
            m_state.commitTitle(PageHeaderState::CommitReason::focusLoss);
    });
    connect(&m_window, &WindowState::focusTitleRequestedChanged, this, [this] {
        if (m_window.focusTitleRequested()) {
            m_window.setFocusTitleRequested(false);
            // As on any desktop, a field given the focus offers its whole text for replacing: a new page's
            // "Untitled" goes as soon as the user types.
            m_title->setFocus(Qt::OtherFocusReason);
            m_title->selectAll();
        }
    });
    m_clockTick = new QTimer(this);
    m_clockTick->setInterval(60 * 1000);
    connect(m_clockTick, &QTimer::timeout, this, [this] { refreshDates(); });
    m_clockTick->start();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    arrangeInfo();
}

void PageHeader::setPage(const PageInfo &page)
{
    const QString before = m_state.titleDraft;
    m_state.setPage(page);
    if (m_state.titleDraft != before || m_title->toPlainText() != m_state.titleDraft)
        showDraft();
    m_tags->setPage(page);
    refreshDates();
    refreshColour();
    arrangeInfo();
}

void PageHeader::setTrailing(QWidget *controls)
{
    controls->setParent(m_row->parentWidget());
    // Cut short, "Meeting (detected)" and the AI's line would no longer say anything.
    controls->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_row->addWidget(controls, 0, Qt::AlignTop | Qt::AlignRight);
    m_trailing = controls;
    m_trailingUnder = false;
    m_arranged = false;
    arrangeInfo();
}

void PageHeader::showDraft()
{
    const QSignalBlocker block(m_title);
    m_title->setPlainText(m_state.titleDraft);
    m_title->moveCursor(QTextCursor::End);
    m_title->updateGeometry();
}

void PageHeader::refreshDates()
{
    if (!m_state.hasPage())
        return;
    const PageInfo &page = m_state.page();
    m_created->setText(PageHeaderState::createdText(page.created));
    const std::optional<QString> edited =
        PageHeaderState::editedText(page.created, page.modified, m_library.clock().now());
    m_edited->setText(edited.value_or(QString()));
    m_edited->setVisible(edited.has_value());
}

void PageHeader::refreshColour()
{
    const std::optional<RGBColor> colour = PageHeaderState::barColor(m_library.snapshot(), m_state.page().sectionID);
    static_cast<SectionBar *>(m_bar)->setColour(colour ? std::optional(toColor(*colour)) : std::nullopt);
}

bool PageHeader::event(QEvent *event)
{
    // What the header holds can grow while its width stays: the AI's line gets its words once the AI answers,
    // the dates and the tags of the next page are longer. Each asks for a layout, and the arrangement chosen
    // for the old widths would squeeze the texts until the next resize.
    if (event->type() == QEvent::LayoutRequest)
        arrangeInfo();
    return QWidget::event(event);
}

void PageHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrangeInfo();
}

void PageHeader::arrangeInfo()
{
    // The one-row layout when it fits; else the tags go under the dates, without the divider.
    // The info row's width follows from the header's: the block is at most 900 wide, less its padding,
    // the colour bar and the gap after it.
    const int column = std::min(width(), 900) - 32 - 48 - 4 - 12;
    // The trailing controls stand beside the title while that leaves the title its room, else under it.
    const bool under = m_trailing && column - m_trailing->sizeHint().width() - 12 < titleRoom;
    if (m_trailing && under != m_trailingUnder) {
        m_trailingUnder = under;
        m_row->removeWidget(m_trailing);
        m_column->removeWidget(m_trailing);
        if (under)
            m_column->insertWidget(1, m_trailing, 0, Qt::AlignLeft);
        else
            m_row->addWidget(m_trailing, 0, Qt::AlignTop | Qt::AlignRight);
        updateGeometry();
    }
    const int available = column - (m_trailing && !under ? m_trailing->sizeHint().width() + 12 : 0);
    const int wide = m_dates->sizeHint().width() + 10 + 1 + 10 + m_tags->sizeHint().width();
    const bool narrow = available < wide;
    if (m_arranged && narrow == m_narrow)
        return;
    m_arranged = true;
    m_narrow = narrow;
    delete m_info->layout();
    if (narrow) {
        auto *stack = new QVBoxLayout(m_info);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        stack->addWidget(m_dates, 0, Qt::AlignLeft);
        auto *second = new QHBoxLayout;
        second->setSpacing(10);
        second->addWidget(m_tags);
        second->addStretch(1);
        stack->addLayout(second);
        m_divider->hide();
    } else {
        auto *line = new QHBoxLayout(m_info);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(m_dates);
        line->addWidget(m_divider);
        line->addWidget(m_tags);
        line->addStretch(1);
        m_divider->show();
    }
    updateGeometry();
}

void PageHeader::applySecondaryColours()
{
    // The dates and tags line is drawn in the theme's secondary colour, and follows a change of theme.
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    m_info->setPalette(secondary);
}

void PageHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_info)
        applySecondaryColours();
}
