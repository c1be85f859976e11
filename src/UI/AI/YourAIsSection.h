#pragma once

#include "AI/Backends/AIConnection.h"
#include "Platform/KeychainStore.h"
#include "Platform/LatestRequest.h"

#include <QFuture>
#include <QGroupBox>
#include <QList>

#include <functional>
#include <optional>

class AIService;
class ClaudeService;
class Prefs;
class QMessageBox;
class QVBoxLayout;
struct ThemePalette;

// "Your AIs" in the AI tab: the user's AIs with the active one marked and its status, "Make Active" and
// "Remove" (after a question) for the others, the AIs found on this device with "Use it", and "Connect Another
// AI…". Making active an AI that isn't set up opens the connect window at its setup instead. The found rows
// come from a detection run each time the section shows and after each change it makes; the latest run wins.
// Thread: main thread only; the detection's future is fulfilled there. Failure: none of its own; an AI that
// can't be reached is simply not found.
class YourAIsSection : public QGroupBox {
    Q_OBJECT
public:
    struct Peers {
        Prefs &prefs;
        KeychainStore aiKeys;
        ClaudeService &claude;
        // The window's, which changes in place with the theme.
        const ThemePalette &palette;
        // The AIs usable here that the user's list doesn't hold yet.
        std::function<QFuture<QList<AIConnection>>()> detect;
        // Opens the window "connect-ai"; the start request, when any, is recorded before.
        std::function<void()> openConnect;
    };

    explicit YourAIsSection(Peers peers, QWidget *parent = nullptr);
    // The section over the application's AI service, detecting through its probe.
    static YourAIsSection *make(Prefs &prefs, AIService &service, const ThemePalette &palette,
                                std::function<void()> openConnect, QWidget *parent);

    // The question before a removal, while it is asked.
    QMessageBox *removalQuestion() const { return m_question; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void detect();
    void showRows();
    QWidget *connectedRow(const AIConnection &connection, const AIConnection &active);
    QWidget *foundRow(const AIConnection &connection);
    void makeActive(const AIConnection &connection);
    void askToRemove(const AIConnection &connection);
    void use(const AIConnection &connection);
    void connectAnother();

    Peers m_peers;
    QVBoxLayout *m_rows;
    QList<AIConnection> m_found;
    // What the rows say: the active AI and its line, the listed and the found AIs.
    QStringList m_shown;
    LatestRequest m_detection;
    QMessageBox *m_question = nullptr;
};
