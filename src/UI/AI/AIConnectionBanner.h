#pragma once

#include "UI/AI/AIStatusPeers.h"

#include <QWidget>

class QLabel;
class QPushButton;
class ViewHost;

// The line at the top of the editor column saying that the AI, once connected, no longer answers, with
// "Reconnect" (which opens the Connect-AI window as it is) and a button that hides it until the next launch.
// It takes no room while hidden.
// Thread: main only. Failure: none; it shows the service's own sentence.
class AIConnectionBanner : public QWidget {
    Q_OBJECT
public:
    explicit AIConnectionBanner(const AIStatusPeers &peers, QWidget *parent = nullptr);

    // Puts the banner above the page header.
    static void install(ViewHost &host, const AIStatusPeers &peers);

    bool shows() const;
    // The service's whole sentence; the line shows as much of it as fits.
    QString fullMessage() const { return m_fullMessage; }
    QLabel *title() const { return m_title; }
    QLabel *message() const { return m_message; }
    QPushButton *reconnectButton() const { return m_reconnect; }
    QPushButton *hideButton() const { return m_hide; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void elide();
    void applyPalette();

    AIStatusPeers m_peers;
    // Hidden by the user for this run; never saved.
    bool m_dismissed = false;
    QString m_fullMessage;
    QLabel *m_symbol;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_reconnect;
    QPushButton *m_hide;
};
