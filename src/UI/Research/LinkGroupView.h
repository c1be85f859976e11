#pragma once

#include "AI/Links/LinkRecords.h"
#include "App/Core/ThemePalette.h"

#include <QWidget>

#include <functional>

class ClickableLabel;
class QLabel;
class QPushButton;

// One group of links found for a person or company the page names: its heading, a line per link (its title
// opens it; its label and detail under it; "+ Add" writes it into the page when the page can take it) and the
// group's note. Titles, headings, labels, details and notes come from the web and are shown as plain text on
// one line each, so no markup in them is read and no line break in them makes a row of its own.
// Thread: main only. Failure: none; what a click does is decided by the callbacks.
class LinkGroupView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const Links::Link &link)> open;
        std::function<void(const Links::Link &link, const QString &pageID)> add;
    };

    // `canAdd`: the page is open in the editor, or a recording has gone into it.
    LinkGroupView(const Links::Group &group, const QString &pageID, bool canAdd, const Actions &actions,
                  const ThemePalette &palette, QWidget *parent = nullptr);

    QLabel *heading() const { return m_heading; }
    QList<ClickableLabel *> titles() const { return m_titles; }
    // Each link's label and detail line.
    QList<QLabel *> details() const { return m_details; }
    QList<QPushButton *> addButtons() const { return m_adds; }
    QLabel *note() const { return m_note; }

    // A tooltip that shows `text` as it is, even when it looks like markup.
    static QString plainTip(const QString &text);

private:
    QLabel *m_heading = nullptr;
    QList<ClickableLabel *> m_titles;
    QList<QLabel *> m_details;
    QList<QPushButton *> m_adds;
    QLabel *m_note = nullptr;
};
