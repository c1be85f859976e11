/*
 * Builds the editor's formatting toolbar from the tool and menu lists of FormatBarModel and paints
 * its icon buttons. A click or menu choice runs its command through m_state and then emits
 * doneWithFocus, so the caret can go back to the page. In the other direction, the bridge's
 * formatStateChanged leads to redraw(), which reads the bridge's format state and brings tints,
 * labels and visibility in line with it. The link popover edits m_state.linkDraft, and however it
 * closes, its Hide event reaches eventFilter(), which dismisses the link state and hands the focus
 * back.
 */
#include "UI/FormatBar.h"

#include <QResizeEvent>

#include "Editor/Core/EditorBridge.h"
#include "UI/FlowLayout.h"
#include "UI/PopupKeys.h"
#include "UI/ThemedStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

namespace {

// The glyph standing for a symbol name, and how its font is styled.
struct Glyph {
    QString text;
    // The default style lets a table entry give its text alone.
    enum Style { plain, bold, italic, underline, strike, small } style = plain;
};

Glyph glyphFor(const QString &symbol)
{
    // Built once, on the first call, and shared by all buttons after that, since painting looks a
    // glyph up each time.
    static const QHash<QString, Glyph> glyphs = {
        {QStringLiteral("arrow.uturn.backward"), {QStringLiteral("\u21b6")}},
        {QStringLiteral("arrow.uturn.forward"), {QStringLiteral("\u21b7")}},
        {QStringLiteral("bold"), {QStringLiteral("B"), Glyph::bold}},
        {QStringLiteral("italic"), {QStringLiteral("I"), Glyph::italic}},
        {QStringLiteral("underline"), {QStringLiteral("U"), Glyph::underline}},
        {QStringLiteral("strikethrough"), {QStringLiteral("S"), Glyph::strike}},
        {QStringLiteral("highlighter"), {QStringLiteral("A")}},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), {QStringLiteral("</>"), Glyph::small}},
        {QStringLiteral("link"), {QStringLiteral("\u26ad")}},
        {QStringLiteral("list.bullet"), {QStringLiteral("\u2022\u2261")}},
        {QStringLiteral("list.number"), {QStringLiteral("1.")}},
        {QStringLiteral("checklist"), {QStringLiteral("\u2611")}},
        {QStringLiteral("text.quote"), {QStringLiteral("\u275d")}},
        {QStringLiteral("curlybraces"), {QStringLiteral("{ }"), Glyph::small}},
        {QStringLiteral("tablecells"), {QStringLiteral("\u25a6")}},
        {QStringLiteral("minus"), {QStringLiteral("\u2014")}},
        {QStringLiteral("tablecells.badge.ellipsis"), {QStringLiteral("\u25a6\u2026")}},
    };
    // A symbol missing from the table shows its first letter in the plain style: "photo" would
    // give "p". An empty name gives an empty glyph.
    return glyphs.value(symbol, Glyph{symbol.left(1)});
}

QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFixedSize(9, 16); // 1 point of line with 4 points either side
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

FormatButton::FormatButton(const QString &symbol, QWidget *parent) : QAbstractButton(parent), m_symbol(symbol)
{
    setFixedSize(26, 22);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus); // clicking a style must leave the caret in the page
}

void FormatButton::setActive(bool active)
{
    // redraw() calls this for its buttons on each format change, so leaving early here limits
    // repainting to the buttons whose state changed.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void FormatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    QColor background = Qt::transparent;
    // Active wins over pressed: a button that is both keeps the accent tint, and only an inactive
    // one darkens under the mouse.
    if (m_active) {
        background = accent;
        background.setAlphaF(0.15);
    } else if (isDown()) {
        background = palette().color(QPalette::WindowText);
        background.setAlphaF(0.2);
    }
    // Transparent has an alpha of 0, so a button neither active nor pressed gets no chip at all.
    if (background.alpha()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    QColor foreground = palette().color(QPalette::WindowText);
    if (m_active)
        foreground = accent;
    else
        foreground.setAlphaF(0.75);

    if (m_symbol == u"link") {
        // Two links of a chain, drawn: the fonts at hand have no good glyph for it.
        painter.setPen(QPen(foreground, 1.6));
        painter.setBrush(Qt::NoBrush);
        // The origin moves to the button's centre first, so the turn is about the centre. The two
        // links then span -8 to 1 and -1 to 8 along the turned axis, overlapping by 2 in the
        // middle.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(-45);
        painter.drawRoundedRect(QRectF(-8, -3, 9, 6), 3, 3);
        painter.drawRoundedRect(QRectF(-1, -3, 9, 6), 3, 3);
        return;
    }
    const Glyph glyph = glyphFor(m_symbol);
    QFont font = this->font();
    // The glyphs of several characters, "</>" and "{ }", use the smaller size to fit the 26 pixel
    // width.
    font.setPointSizeF(glyph.style == Glyph::small ? 9 : 12);
    font.setBold(glyph.style == Glyph::bold);
    font.setItalic(glyph.style == Glyph::italic);
    font.setUnderline(glyph.style == Glyph::underline);
    font.setStrikeOut(glyph.style == Glyph::strike);
    if (glyph.style == Glyph::italic)
        font.setFamily(QStringLiteral("DejaVu Serif"));
    painter.setFont(font);
    // The marker stripe is painted before the letter, so the letter stays on top. It covers x 7 to
    // 19 and y 15 to 18 of the 26×22 button.
    if (m_symbol == u"highlighter") {
        QColor marker(0xf5, 0xc4, 0x00);
        marker.setAlphaF(0.8);
        painter.fillRect(QRectF(7, 15, 12, 3), marker);
    }
    painter.setPen(foreground);
    painter.drawText(rect(), Qt::AlignCenter, glyph.text);
}

void FormatBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A column layout that hands out heights before widths would leave the last row of a wrapped bar outside
    // it: the rows' height for the width the bar got is its least height.
    const int rows = m_row->layout()->heightForWidth(m_row->width());
    // Setting the minimum height asks for another layout pass, which may resize the bar again;
    // skipping an unchanged value ends that circle. A layout with no height for its width answers
    // -1, which the first test drops.
    if (rows > 0 && rows != m_row->minimumHeight())
        m_row->setMinimumHeight(rows);
}

FormatBar::FormatBar(EditorBridge *editor, QWidget *parent) : QWidget(parent), m_editor(editor), m_state(editor)
{
    // The controls wrap onto a second row in a narrow window rather than run off its edge, and nothing
    // here takes a Tab stop of its own: the caret belongs in the page.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_row = new QWidget(this);
    m_row->setMaximumWidth(900);
    outer->addStretch(1);
    // The stretch of 1000 against 1 on each side gives the row nearly all the width until it
    // reaches its maximum of 900. Beyond that the sides share the rest, which centres it: a bar
    // 1100 wide leaves about 100 on each side.
    outer->addWidget(m_row, 1000);
    outer->addStretch(1);

    auto *row = new FlowLayout(m_row, 2);
    row->setContentsMargins(44, 4, 44, 4);

    for (const FormatBarModel::Tool &t : FormatBarModel::historyTools())
        row->addWidget(tool(t, m_row));
    row->addWidget(separator(m_row));

    m_paragraph = new QPushButton(m_row);
    ThemedStyle::makeTextButton(m_paragraph, QPalette::WindowText);
    // redraw() changes this label with the heading at the caret; the fixed width keeps the
    // controls after it from shifting.
    m_paragraph->setFixedWidth(84);
    m_paragraph->setFocusPolicy(Qt::NoFocus);
    auto *paragraphs = new QMenu(m_paragraph);
    // Each action keeps its own copy of the command, because it runs long after the loop's
    // reference has gone.
    for (const FormatBarModel::MenuItem &item : FormatBarModel::paragraphItems())
        paragraphs->addAction(item.title, this, [this, command = item.command] {
            m_state.exec(command);
            Q_EMIT doneWithFocus();
        });
    m_paragraph->setMenu(paragraphs);
    row->addWidget(m_paragraph);
    row->addWidget(separator(m_row));

    for (const FormatBarModel::Tool &t : FormatBarModel::inlineTools())
        row->addWidget(tool(t, m_row));
    // Made apart from tool() because a click opens the popover instead of running a command. It is
    // therefore not in m_buttons, and redraw() sets its tint separately.
    m_linkButton = new FormatButton(FormatBarModel::linkTool().icon, m_row);
    m_linkButton->setToolTip(FormatBarModel::linkTool().help);
    connect(m_linkButton, &QAbstractButton::clicked, this, [this] {
        m_state.openFromButton();
        showPopover();
    });
    row->addWidget(m_linkButton);
    row->addWidget(separator(m_row));

    for (const FormatBarModel::Tool &t : FormatBarModel::blockTools())
        row->addWidget(tool(t, m_row));

    m_table = new QToolButton(m_row);
    m_table->setAutoRaise(true);
    m_table->setPopupMode(QToolButton::InstantPopup);
    m_table->setText(glyphFor(QStringLiteral("tablecells.badge.ellipsis")).text);
    m_table->setFocusPolicy(Qt::NoFocus);
    ThemedStyle::hideMenuArrow(m_table);
    auto *tableMenu = new QMenu(m_table);
    for (const FormatBarModel::MenuItem &item : FormatBarModel::tableItems()) {
        // An item with an empty title stands for a separator line in the menu.
        if (item.title.isEmpty())
            tableMenu->addSeparator();
        else
            tableMenu->addAction(item.title, this, [this, command = item.command] {
                m_state.exec(command);
                Q_EMIT doneWithFocus();
            });
    }
    m_table->setMenu(tableMenu);
    row->addWidget(m_table);
    row->addWidget(separator(m_row));

    // The link popover: address field, "Set" and, inside a link, "Remove".
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto *pop = new QHBoxLayout(m_popover);
    pop->setContentsMargins(10, 10, 10, 10);
    m_linkField = new QLineEdit(m_popover);
    m_linkField->setPlaceholderText(QStringLiteral("https://\u2026"));
    m_linkField->setFixedWidth(260);
    auto *set = new QPushButton(QStringLiteral("Set"), m_popover);
    m_remove = new QPushButton(QStringLiteral("Remove"), m_popover);
    pop->addWidget(m_linkField);
    pop->addWidget(set);
    pop->addWidget(m_remove);
    // Shared by Return and "Set". The draft is taken from the field before applyLink() uses it,
    // and hiding comes last because it makes eventFilter() call dismiss() on the same state at
    // once.
    const auto apply = [this] {
        m_state.linkDraft = m_linkField->text();
        m_state.applyLink();
        m_popover->hide();
    };
    connect(m_linkField, &QLineEdit::returnPressed, this, apply);
    connect(set, &QPushButton::clicked, this, apply);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        m_state.removeLink();
        m_popover->hide();
    });
    // textEdited reports only the user's typing, so the setText() in showPopover() does not write
    // back into the draft.
    connect(m_linkField, &QLineEdit::textEdited, this, [this](const QString &text) { m_state.linkDraft = text; });

    // Closing the popover any other way (a click elsewhere, Escape) keeps the typed text.
    m_popover->installEventFilter(this);
    PopupKeys::pressFocusedButtonOnReturn(m_popover);

    // Both the bar and its row announce that their height depends on their width; otherwise the
    // layouts around them would not ask for the taller size of a wrapped row.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_row->setSizePolicy(policy);
    // Without an editor no signal is connected, and redraw() works from a default format state.
    if (m_editor) {
        connect(m_editor, &EditorBridge::formatStateChanged, this, [this] { redraw(); });
        connect(m_editor, &EditorBridge::editLinkRequested, this, [this] {
            m_state.openFromEditLinkRequest();
            showPopover();
        });
    }
    // The first redraw has to follow the creation of all controls, since it uses the link button,
    // paragraph button, table button and "Remove" without null checks.
    redraw();
}

FormatButton *FormatBar::tool(const FormatBarModel::Tool &t, QWidget *parent)
{
    auto *button = new FormatButton(t.icon, parent);
    button->setToolTip(t.help);
    connect(button, &QAbstractButton::clicked, this, [this, command = t.command] {
        m_state.exec(command);
        Q_EMIT doneWithFocus();
    });
    // Keyed by command so that redraw() can find the button again. Two tools with the same command
    // would leave only the later one in the table.
    m_buttons.insert(t.command, button);
    return button;
}

void FormatBar::setTrailing(QWidget *view)
{
    // The old control is deleted, which also takes it out of the layout. Adding the new one makes
    // it a child of m_row; null just leaves the place empty.
    delete m_trailing;
    m_trailing = view;
    if (view)
        m_row->layout()->addWidget(view);
}

void FormatBar::redraw()
{
    const EditorFormatState state = m_editor ? m_editor->formatState : EditorFormatState();
    const auto paint = [&](const QList<FormatBarModel::Tool> &tools) {
        // A tool whose command has no button is passed over, as value() gives null for it.
        for (const FormatBarModel::Tool &t : tools)
            if (FormatButton *b = m_buttons.value(t.command))
                b->setActive(t.isActive(state));
    };
    paint(FormatBarModel::historyTools());
    paint(FormatBarModel::inlineTools());
    paint(FormatBarModel::blockTools());
    m_linkButton->setActive(FormatBarModel::linkTool().isActive(state));
    m_paragraph->setText(FormatBarModel::headingLabel(state.heading));
    m_table->setVisible(state.table);
    m_remove->setVisible(m_state.offersRemove());
}

bool FormatBar::eventFilter(QObject *watched, QEvent *event)
{
    // Hiding after "Set" or "Remove" comes through here too, so neither handler emits
    // doneWithFocus itself. The event is not swallowed, and the popover still handles its own
    // hiding.
    if (watched == m_popover && event->type() == QEvent::Hide) {
        m_state.dismiss();
        Q_EMIT doneWithFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void FormatBar::showPopover()
{
    m_linkField->setText(m_state.linkDraft);
    m_remove->setVisible(m_state.offersRemove());
    // The size is worked out after "Remove" is shown or hidden, since that button changes the
    // width needed.
    m_popover->adjustSize();
    // Placed 4 pixels below the link button, in screen coordinates because the popover is a
    // window: for a button 22 high, the local point is (0, 26).
    m_popover->move(m_linkButton->mapToGlobal(QPoint(0, m_linkButton->height() + 4)));
    m_popover->show();
    m_linkField->setFocus();
}
