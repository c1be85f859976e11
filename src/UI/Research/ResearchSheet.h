#pragma once

#include "AI/Research/ResearchEngine.h"

#include <QDialog>

#include <functional>
#include <optional>

class AppModel;
class QLabel;
class QPushButton;

// A research report in full, over the window it was opened from: the report scrollable and selectable, with
// "Add to Page" and "Accept" once the research is done and "Close". It keeps no copy of the card: it looks the
// card up in the engine each time the engine's cards change, so it grows while the research streams and is
// empty once the card is gone.
// Thread: main only. Failure: none; a card that is gone leaves the title bare, the body empty and "Close".
class ResearchSheet : public QDialog {
    Q_OBJECT
public:
    struct Peers {
        ResearchEngine &research;
        AppModel &model;
        std::function<void(const QString &address)> openOutside;
    };

    ResearchSheet(const Peers &peers, const QString &cardID, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *acceptedLabel() const { return m_accepted; }
    QLabel *reportLabel() const { return m_report; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *acceptButton() const { return m_accept; }

private:
    std::optional<ResearchEngine::Card> card() const;
    void draw();

    Peers m_peers;
    QString m_cardID;
    QLabel *m_title;
    QLabel *m_accepted;
    QLabel *m_report;
    QPushButton *m_close;
    QPushButton *m_add;
    QPushButton *m_accept;
};
