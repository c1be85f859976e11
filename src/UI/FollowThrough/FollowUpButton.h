#pragma once

#include <QString>
#include <QWidget>

class FollowUpDrafter;
class QLabel;
class QPushButton;
struct ThemePalette;

// "Draft follow-up" in the advice feed of a meeting or sales page: starts a draft for its page, reads
// "Drafting…" (disabled) while that page's draft is made, and shows the drafter's last failure beside it on
// any page until the next attempt. The feed makes it only where the drafter applies.
// Thread: main only. Failure: none of its own; the drafter's failure is its sentence.
class FollowUpButton : public QWidget {
    Q_OBJECT
public:
    FollowUpButton(FollowUpDrafter &drafter, const QString &pageID, const ThemePalette &palette,
                   QWidget *parent = nullptr);

    static const QString &help();

private:
    void refresh();

    FollowUpDrafter &m_drafter;
    QString m_pageID;
    QPushButton *m_button;
    QLabel *m_failure;
};
