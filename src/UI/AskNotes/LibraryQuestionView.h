#pragma once

#include "AI/AskNotes/ClaudeSearch.h"

#include <QWidget>

class AppModel;
class ExchangeView;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The AI panel's "Ask Notes" tab: "Search in" with the notebooks that may be sent, the conversation (the
// introduction until something is asked, then one ExchangeView per question, kept at its newest words while
// an answer streams) and the question field with its ask button. The conversation and the filter live in the
// engine, so a new view shows them whole; the view keeps only what is being typed.
// Thread: main only. Failure: none of its own; each exchange shows the engine's sentence.
class LibraryQuestionView : public QWidget {
    Q_OBJECT
public:
    LibraryQuestionView(ClaudeSearch &search, AppModel &model, QWidget *parent = nullptr);

    // Sends what the field holds, as it is, and empties the field; the engine ignores a blank question.
    void send();

    QComboBox *notebookPicker() const { return m_picker; }
    QPlainTextEdit *questionField() const { return m_field; }
    QToolButton *askButton() const { return m_ask; }
    QLabel *intro() const { return m_intro; }
    QScrollArea *conversation() const { return m_scroll; }
    const QList<ExchangeView *> &exchangeViews() const { return m_views; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillPicker();
    void addExchanges();
    void showExchange(int index);
    void fitField();
    void keepNewestInView();
    // Colours of the theme: again whenever it changes, since a style sheet keeps the palette it was polished in.
    void applyPalette();

    ClaudeSearch &m_search;
    AppModel &m_model;
    QLabel *m_searchIn;
    QWidget *m_box;
    QComboBox *m_picker;
    QScrollArea *m_scroll;
    QVBoxLayout *m_exchanges;
    QLabel *m_intro;
    QList<ExchangeView *> m_views;
    QPlainTextEdit *m_field;
    QToolButton *m_ask;
    // Set when the last answer changed: the next change of the scroll range brings its end into view.
    bool m_followNewest = false;
};
