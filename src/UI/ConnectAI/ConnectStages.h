#pragma once
// The wizard's later stages are made here so that the window and the step views can grow apart.
// Main thread only; the views are owned by the given parent.
class AISetupController;
class QWidget;
struct ThemePalette;

namespace ConnectStages {
// The guided steps of the chosen option: rail, step detail, boxes and illustration.
QWidget *guidedSteps(AISetupController &setup, const ThemePalette &palette, QWidget *parent);
// The "connected" screen shown once the chosen AI answers.
QWidget *connected(AISetupController &setup, const ThemePalette &palette, QWidget *parent);
}
