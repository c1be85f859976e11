#pragma once

#include <QFormLayout>
#include <QString>

class QLabel;
class QWidget;

// What the Settings panes share in how they look: a form whose rows fill the pane's width, and the small
// secondary-coloured notes under a control.
// Thread: main thread only. Failure: none.
namespace SettingsForm {

// The pane's form, laid out on `pane`, its labels before their fields as the desktop's forms have them.
QFormLayout *make(QWidget *pane);
// Sets the widget's text in the caption size, a little smaller than the controls'.
void useCaptionSize(QWidget *widget);
// A note in the caption size and the secondary colour, wrapped to the pane's width.
QLabel *note(const QString &text, QWidget *parent);

} // namespace SettingsForm
