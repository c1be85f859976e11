#include "UI/AI/AISettingsWidgets.h"

#include "AI/Settings/AISettingsTexts.h"
#include "UI/ThemedStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

ModelField::ModelField(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(AISettingsTexts::modelPlaceholder);
    m_field->setAccessibleName(title);
    m_field->setClearButtonEnabled(false);
    row->addWidget(m_field, 1);
    m_menu = new QToolButton(this);
    m_menu->setArrowType(Qt::DownArrow);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setAutoRaise(true);
    // The arrow is the whole button; the style's own menu mark would draw a second one.
    ThemedStyle::hideMenuArrow(m_menu);
    m_menu->setAccessibleName(AISettingsTexts::suggestedModels + QStringLiteral(": ") + title);
    m_menu->setMenu(new QMenu(m_menu));
    m_menu->hide();
    row->addWidget(m_menu);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { Q_EMIT committed(m_field->text()); });
}

QString ModelField::text() const { return m_field->text(); }

void ModelField::setText(const QString &name)
{
    if (m_field->text() != name)
        m_field->setText(name);
}

void ModelField::setSuggestions(const QStringList &names)
{
    QMenu *menu = m_menu->menu();
    menu->clear();
    for (const QString &name : names) {
        QAction *choice = menu->addAction(name);
        connect(choice, &QAction::triggered, this, [this, name] {
            // The field shows the choice before anyone hears of it.
            m_field->setText(name);
            Q_EMIT committed(name);
        });
    }
    m_menu->setVisible(!names.isEmpty());
}

namespace AITones {

void apply(QLabel *label, Tone tone)
{
    if (tone == Tone::plain) {
        label->setPalette(QPalette());
        label->setForegroundRole(QPalette::WindowText);
        return;
    }
    const bool dark = label->palette().color(QPalette::Window).lightness() < 128;
    QColor color;
    switch (tone) {
    case Tone::good:
        color = dark ? QColor(0x6c, 0xd0, 0x7a) : QColor(0x1b, 0x6e, 0x2c);
        break;
    case Tone::warning:
        color = dark ? QColor(0xf5, 0xa6, 0x4a) : QColor(0x9a, 0x4a, 0x00);
        break;
    case Tone::bad:
        color = dark ? QColor(0xff, 0x83, 0x7a) : QColor(0xb0, 0x1e, 0x16);
        break;
    case Tone::plain:
        break;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
}

} // namespace AITones
