#pragma once

#include "UI/AI/AIPickerPopover.h"
#include "UI/AI/AIStatusPeers.h"

#include <QPointer>

class QLabel;

// The AI panel header's name of the AI in use ("No AI connected" while there is none), which opens the list of
// the user's AIs under it; pressing it again, Escape or a pick closes the list.
// Thread: main only. Failure: none.
class AIButton : public LaidOutButton {
    Q_OBJECT
public:
    explicit AIButton(const AIStatusPeers &peers, QWidget *parent = nullptr);

    // The name shown: the active connection's label among the user's AIs.
    QString label() const;
    QLabel *nameLabel() const { return m_name; }
    // None while the list is closed.
    AIPickerPopover *picker() const { return m_picker; }
    bool isOpen() const { return m_picker; }
    void setOpen(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    AIStatusPeers m_peers;
    QLabel *m_name;
    QLabel *m_chevron;
    QPointer<AIPickerPopover> m_picker;
};
