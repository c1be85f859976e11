#pragma once

#include <QStringList>

class QWidget;

// A look over the windows on the screen for what a person would see as a fault of layout: a text that does not
// fit the widget that shows it (cut, elided without its whole text at hand, or squeezed under its lines) and a
// window that runs past the edge of its screen's free area, or too narrow for its own title in a title bar.
// The walkthroughs ask for it (see `auditOnSignal`); it is no feature of the application's own.
// Thread: main thread only. Failure: none; a finding is a sentence, never an error.
namespace LayoutAudit {

// Every finding in `window` and the shown widgets in it, one sentence each.
QStringList findingsIn(QWidget *window);

// The findings of every shown window of the application.
QStringList findings();

// With VELT_LAYOUT_AUDIT set in the environment, SIGUSR1 makes the application log each finding as a line of its
// own ("Layout audit: …") and then "Layout audit N: K findings", N counting the audits from 1.
void auditOnSignal();

} // namespace LayoutAudit
