#pragma once

#include "AI/Backends/AIConnection.h"
#include "UI/AI/AIStatusPeers.h"

#include <QWidget>

class OllamaUpgradeView;
class QLabel;

// The lines under one of the user's AIs: the sentence naming its models, its plan's note, and under Ollama the
// offer of a better model. Empty when none applies. Drawn again as the AI's status or the upgrade changes.
// Thread: main only. Failure: none; a missing catalog entry or saved model gives no line.
class AIDetailsLines : public QWidget {
    Q_OBJECT
public:
    AIDetailsLines(const AIStatusPeers &peers, const AIConnection &connection, QWidget *parent = nullptr);

    QLabel *modelLine() const { return m_models; }
    QLabel *planLine() const { return m_plan; }
    // None except under Ollama with an upgrade to offer.
    OllamaUpgradeView *upgradeView() const { return m_upgrade; }
    // Whether any line applies.
    bool isEmpty() const;

private:
    void refresh();

    AIStatusPeers m_peers;
    AIConnection m_connection;
    QLabel *m_models;
    QLabel *m_plan;
    OllamaUpgradeView *m_upgrade = nullptr;
};
