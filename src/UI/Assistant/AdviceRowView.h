#pragma once

#include "AI/Panel/AdviceRowRules.h"
#include "App/Core/ThemePalette.h"

#include <QWidget>

#include <functional>
#include <optional>

class Clock;
class QCheckBox;
class QLabel;
class QPushButton;
class FreshHighlight;

// One advice item of the feed: its kind's symbol (or a checkbox for an action item), its text as plain text,
// where it comes from and the buttons its kind offers, under the fresh-item glow. What a click does is handed
// in, bound to the values this row was made with.
// Thread: main only. Failure: none; an action without a stored match ticks nothing.
class AdviceRowView : public QWidget {
    Q_OBJECT
public:
    struct Facts {
        AdviceItem item;
        QString pageID;
        QString body;
        bool recorded = false;
        AdviceRowRules::MatchedAction matched;
        std::optional<QDateTime> stamp;
    };
    struct Actions {
        std::function<void(qsizetype index, bool done)> tick;
        std::function<void(const ActionItem &item)> addToPage;
        std::function<void(const QString &pageID)> openPage;
        std::function<void(const QString &quote)> reveal;
        std::function<void(const QString &line)> addLine;
        // Researches the subject an action item names, with the item's words as the request (none: no
        // "Research").
        std::function<void(const QString &request, const QString &subject)> research;
    };
    struct Look {
        const ThemePalette &palette;
        Clock &clock;
        bool reducedMotion = false;
    };

    AdviceRowView(const Facts &facts, const Actions &actions, const Look &look, QWidget *parent = nullptr);

    QLabel *textLabel() const { return m_text; }
    QCheckBox *checkBox() const { return m_check; }
    FreshHighlight *highlight() const { return m_glow; }
    QPushButton *researchButton() const { return m_research; }

private:
    QLabel *m_text = nullptr;
    QPushButton *m_research = nullptr;
    QCheckBox *m_check = nullptr;
    FreshHighlight *m_glow = nullptr;
};

// One checklist row: the item's status symbol, its name, the status word and its note, under the glow.
// Thread: main only. Failure: none.
class ChecklistRowView : public QWidget {
    Q_OBJECT
public:
    ChecklistRowView(const ChecklistItem &item, const std::optional<QDateTime> &stamp, const AdviceRowView::Look &look,
                     QWidget *parent = nullptr);
    FreshHighlight *highlight() const { return m_glow; }

private:
    FreshHighlight *m_glow = nullptr;
};
