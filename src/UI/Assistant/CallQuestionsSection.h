#pragma once

#include "UI/Assistant/AdviceRowView.h"

#include <QWidget>

class CallQuestions;
class QLabel;
class QProgressBar;
class QPushButton;

// The questions to ask next on a call into the page, as the recorder keeps them: a heading with "Refresh
// questions", "Copy All" and "Add to Page", a waiting line before the first ones arrive, one advice row each,
// and the recorder's notice for the page. Made only while the recorder has a list for the page.
// Thread: main only. Failure: none of its own; a failed fetch arrives as the page's notice.
class CallQuestionsSection : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        AdviceRowView::Actions row;
        std::function<void(const QList<AdviceItem> &questions)> copyAll;
        std::function<void(const QList<AdviceItem> &questions)> addToPage;
        // The engine's stamp under a highlight key.
        std::function<std::optional<QDateTime>(const QString &key)> stampOf;
    };
    // `questions`: the recorder's list for the page (maybe empty); `advice`: the page's, or none.
    CallQuestionsSection(CallQuestions &calls, const QString &pageID, const QList<AdviceItem> &questions,
                         const std::optional<PageAdvice> &advice, const QString &body, const Actions &actions,
                         const AdviceRowView::Look &look, QWidget *parent = nullptr);

    QLabel *heading() const { return m_heading; }
    QLabel *waiting() const { return m_waiting; }
    QPushButton *refreshButton() const { return m_refresh; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *addButton() const { return m_add; }

private:
    QLabel *m_heading;
    QLabel *m_waiting = nullptr;
    QPushButton *m_refresh;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_add = nullptr;
};

// The small bold heading over a group of advice rows.
QLabel *adviceSubhead(const QString &title, const ThemePalette &palette, QWidget *parent);
