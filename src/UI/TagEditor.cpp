/*
 * Shows a page's tags as a row of chips and sends edited tag lists back. setPage copies the page
 * into m_page, and both edits start from that copy: one adds the field's text to its tags, the
 * other takes a tag out, and the result goes to the page actions with the page's id. An edit
 * doesn't touch m_page or the chips itself; they change through setPage. setAdding swaps the
 * button and the text field, which share one place in the row.
 */
#include "UI/TagEditor.h"

#include "App/Operations/PageActions.h"
#include "App/Organize/PageHeaderState.h"
#include "UI/ThemedStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// A tag's capsule: a faint grey that reads on light and dark headers alike.
class TagChip : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(155, 158, 164, 36));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
    }
};

// A small tag outline in the text colour.
class TagSymbol : public QWidget {
public:
    explicit TagSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen follows the foreground role, which the editor sets to its own, so the outline
        // matches the text beside it.
        QPen pen(palette().color(foregroundRole()), 1.2);
        p.setPen(pen);
        QPainterPath path;
        path.moveTo(2, 2.5);
        path.lineTo(7.5, 2.5);
        path.lineTo(12.5, 7.5);
        path.lineTo(7.5, 12.5);
        path.lineTo(2, 7);
        path.closeSubpath();
        p.drawPath(path);
        p.drawEllipse(QPointF(5, 5.5), 1, 1);
    }
};

} // namespace

TagEditor::TagEditor(PageActions &actions, QWidget *parent) : QWidget(parent), m_actions(actions)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *symbol = new TagSymbol(this);
    symbol->setForegroundRole(foregroundRole());
    row->addWidget(symbol);
    // A layout of its own for the chips, so rebuildChips can empty it without touching the symbol,
    // the button or the field.
    m_chips = new QHBoxLayout;
    m_chips->setSpacing(4);
    row->addLayout(m_chips);

    m_add = new QPushButton(QStringLiteral("Add Tag"), this);
    ThemedStyle::makeTextButton(m_add, QPalette::Mid);
    m_add->setCursor(Qt::PointingHandCursor);
    connect(m_add, &QPushButton::clicked, this, [this] { setAdding(true); });
    row->addWidget(m_add);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("tag"));
    m_field->setFixedWidth(90);
    // A field that looks like one: a frameless line in the header reads as plain text, and the user can't
    // tell where to type.
    m_field->setObjectName(QStringLiteral("tagField"));
    ThemedStyle::markAsSearchField(m_field);
    m_field->setTextMargins(4, 0, 4, 0);
    m_field->hide();
    // In the button's place after the chips; outside the layout it would sit over the first chip.
    row->addWidget(m_field);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        // The new list and the id are taken first, because setAdding clears the field and setTags
        // may lead to another page being set. No value means there is nothing to change, and the
        // field just closes.
        const std::optional<QStringList> tags = TagEditing::added(m_page.tags, m_field->text());
        const QString id = m_page.id;
        setAdding(false);
        if (tags)
            m_actions.setTags(*tags, id);
    });
}

void TagEditor::setPage(const PageInfo &page)
{
    // Both comparisons need the old page, so they come before the copy. If the same page goes from
    // tags a to a and b, the chips are rebuilt but a half-typed tag stays; another page closes the
    // field and drops the text.
    const bool otherPage = page.id != m_page.id;
    const bool sameTags = !otherPage && page.tags == m_page.tags;
    m_page = page;
    if (otherPage)
        setAdding(false);
    if (!sameTags)
        rebuildChips();
}

QPushButton *TagEditor::removeButton(const QString &tag) const
{
    // The search goes through all descendants, since each remove button is a child of its chip and
    // not of the editor.
    for (QPushButton *button : findChildren<QPushButton *>())
        if (button->property("tag").toString() == tag)
            return button;
    return nullptr;
}

void TagEditor::rebuildChips()
{
    // takeAt hands over the layout item but not its widget, so both are deleted; the chip takes
    // its label and button with it.
    while (QLayoutItem *item = m_chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &tag : m_page.tags) {
        auto *chip = new TagChip(this);
        chip->setObjectName(QStringLiteral("tagChip"));
        auto *layout = new QHBoxLayout(chip);
        layout->setContentsMargins(6, 2, 6, 2);
        layout->setSpacing(2);
        layout->addWidget(new QLabel(u'#' + tag, chip));
        auto *remove = new QPushButton(QStringLiteral("\u00d7"), chip);
        remove->setProperty("tag", tag);
        ThemedStyle::makeTextButton(remove, QPalette::WindowText);
        QFont bold = remove->font();
        bold.setBold(true);
        remove->setFont(bold);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setToolTip(QStringLiteral("Remove Tag"));
        // The tag is captured by value, while the page's tags are read at the click, so the list
        // sent is based on the latest page set.
        connect(remove, &QPushButton::clicked, this, [this, tag] {
            m_actions.setTags(TagEditing::removed(m_page.tags, tag), m_page.id);
        });
        layout->addWidget(remove);
        m_chips->addWidget(chip);
    }
    updateGeometry();
}

// The field is cleared both ways, so it opens empty and an abandoned text doesn't come back.
void TagEditor::setAdding(bool adding)
{
    m_field->clear();
    m_add->setVisible(!adding);
    m_field->setVisible(adding);
    if (adding)
        m_field->setFocus();
}

bool TagEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            setAdding(false);
            // Handled here, so Escape closes only the field and doesn't travel on to a dialog or
            // window around it.
            return true;
        }
        // Leaving an empty field closes it; typed text waits for Return or Escape.
        if (event->type() == QEvent::FocusOut && m_field->isVisible() && m_field->text().isEmpty())
            QMetaObject::invokeMethod(this, [this] { if (m_field->text().isEmpty()) setAdding(false); },
                                      Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}
