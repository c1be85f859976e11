#pragma once

#include "AI/Service/AIConsent.h"

#include <QFrame>

class QPushButton;
class Prefs;
struct ThemePalette;

// The question whether one party may receive the user's notes, with "Not Now" and "Allow". "Allow" is never a
// default button and has no shortcut, so Return or a stray key press cannot give consent.
// Thread: main thread only. Failure: none; the answers go to the prompt.
class AIConsentCard : public QFrame {
    Q_OBJECT
public:
    AIConsentCard(AIConsentPrompt &prompt, const ConsentParty &party, const Prefs &prefs, const ThemePalette &palette,
                  QWidget *parent = nullptr);

    QPushButton *notNowButton() const { return m_notNow; }
    QPushButton *allowButton() const { return m_allow; }

private:
    QPushButton *m_notNow;
    QPushButton *m_allow;
};
