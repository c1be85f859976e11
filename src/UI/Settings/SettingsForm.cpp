/*
 * Builds the form layout and the small note labels that settings panes are put together from.
 */
#include "UI/Settings/SettingsForm.h"

#include "UI/WrappedLabel.h"

namespace SettingsForm {

QFormLayout *make(QWidget *pane)
{
    auto *form = new QFormLayout(pane);
    form->setContentsMargins(12, 12, 12, 12);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setVerticalSpacing(10);
    return form;
}

void useCaptionSize(QWidget *widget)
{
    QFont caption = widget->font();
    // Scales the current size, 10 pt to 8.5 pt for example, so a second call on the same widget
    // would shrink it again.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    widget->setFont(caption);
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    useCaptionSize(label);
    return label;
}

} // namespace SettingsForm
