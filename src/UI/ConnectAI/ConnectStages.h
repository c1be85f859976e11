#pragma once
// The wizard's later stages are made here so that the window and the step views can grow apart; the Getting
// Started window embeds the same views. Main thread only; the views are owned by the given parent.
#include "AI/Setup/AISetupController.h"

#include <functional>

class QWidget;
struct ThemePalette;

namespace ConnectStages {
// The guided steps of the chosen option: rail, step detail, boxes and illustration.
QWidget *guidedSteps(AISetupController &setup, const ThemePalette &palette, QWidget *parent);
// The "connected" screen shown once the chosen AI answers.
QWidget *connected(AISetupController &setup, const ThemePalette &palette, QWidget *parent);
// The offer to switch from the AI that doesn't answer: its question and why, "Use ‹to›" and the accent
// "Keep ‹from›" (object names "useOffered" and "keepCurrent").
QWidget *switchOffer(const AISetupController::SwitchOffer &offer, const ThemePalette &palette,
                     std::function<void()> keep, std::function<void()> use, QWidget *parent);
}
