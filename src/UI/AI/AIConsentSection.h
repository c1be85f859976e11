#pragma once

#include "AI/Service/AIConsent.h"
#include "AI/Service/YourAIs.h"

#include <QGroupBox>
#include <QList>

#include <optional>

class Prefs;
class QVBoxLayout;

// "Allowed to receive your notes": every consent stored, also of an AI no longer among the user's and of an
// earlier custom host, each with "Stop".
// Thread: main thread only. Failure: none.
class AIConsentSection : public QGroupBox {
    Q_OBJECT
public:
    AIConsentSection(Prefs &prefs, YourAIs yourAIs, QWidget *parent = nullptr);

    // Reads the stored consents again.
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Prefs &m_prefs;
    YourAIs m_yourAIs;
    QVBoxLayout *m_rows;
    std::optional<QList<AIConsent::Granted>> m_shown;
};
