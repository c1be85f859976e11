#pragma once

#include "AI/AskNotes/ClaudeSearch.h"

#include <QWidget>

#include <functional>

class AppModel;
class QLabel;
class QPushButton;
class QVBoxLayout;

// One question of the Ask Notes tab with what the engine has of its answer: the question, the pages read, then
// the waiting line, the growing answer, or the answer with its sources and "Insert into Page" and "Copy", or
// the orange sentence of a failure. A link clicked in the answer goes where `openAnswerLink` says.
// Thread: main only. Failure: none of its own; the engine's failure sentence is shown.
class ExchangeView : public QWidget {
    Q_OBJECT
public:
    // Hands a web or mail address to the desktop; the desktop's opener unless a test gives its own.
    using OpenOutside = std::function<void(const QString &address)>;

    ExchangeView(ClaudeSearch &search, AppModel &model, const ClaudeSearch::Exchange &exchange,
                 QWidget *parent = nullptr);

    // Redraws only when the exchange differs from the one shown.
    void setExchange(const ClaudeSearch::Exchange &exchange);
    const ClaudeSearch::Exchange &exchange() const { return m_exchange; }
    void setOpenOutside(OpenOutside open) { m_openOutside = std::move(open); }

    // A link clicked in the answer: a page of its sources opens in the editor, a web or mail address on the
    // desktop, anything else nowhere (it shows as text and cannot be clicked; this is the guard behind it).
    void openAnswerLink(const QString &address);

    QLabel *readingLine() const { return m_reading; }
    // The answer's paragraphs, one label each.
    QWidget *answerView() const { return m_answer; }
    // The styled text of all its paragraphs.
    QString answerHtml() const;
    QLabel *failureLabel() const { return m_failure; }
    QWidget *waitingRow() const { return m_waiting; }
    QList<QPushButton *> sourceButtons() const { return m_sourceButtons; }
    QPushButton *insertButton() const { return m_insert; }
    QPushButton *copyButton() const { return m_copy; }
    // How often the exchange was drawn: a streaming answer redraws only as the engine copies its words in.
    int draws() const { return m_draws; }

private:
    void draw();
    void drawSources();
    void drawAnswer();
    void showInsertState();
    // Colours of the theme: again whenever it changes, since a style sheet keeps the palette it was polished in.
    void applyPalette();

    ClaudeSearch &m_search;
    AppModel &m_model;
    ClaudeSearch::Exchange m_exchange;
    OpenOutside m_openOutside;
    QLabel *m_question;
    QLabel *m_waitingText;
    QLabel *m_sourcesHeading;
    QLabel *m_reading;
    QWidget *m_waiting;
    QWidget *m_failureRow;
    QLabel *m_failureIcon;
    QLabel *m_failure;
    QWidget *m_answer;
    QVBoxLayout *m_paragraphs;
    QList<QLabel *> m_paragraphLabels;
    // What each label was drawn from: only a paragraph whose text or citations changed is drawn again.
    struct Paragraph {
        QString text;
        QMap<int, QString> cited;
        bool operator==(const Paragraph &) const = default;
    };
    QList<Paragraph> m_paragraphsDrawn;
    QWidget *m_sources;
    QVBoxLayout *m_sourceRows;
    QList<QPushButton *> m_sourceButtons;
    QWidget *m_actions;
    QPushButton *m_insert;
    QPushButton *m_copy;
    // The citations the sources list was drawn for: the list is made again only when they change.
    std::optional<QMap<int, QString>> m_sourcesDrawn;
    int m_draws = 0;
};
