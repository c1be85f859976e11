#pragma once

#include "Advice/PolishedLayer.h"
#include "App/Core/ThemePalette.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Runs `work` once, `ms` after the first ask, however often it is asked meanwhile: a streaming pass changes the
// engine many times a second, and a view redrawn for each change would hold the window.
std::function<void()> throttled(QObject *owner, int ms, std::function<void()> work);

class AppModel;
class CleanAcceptor;
class ClaudeService;
class ProactiveEngine;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// One section of a page's clean version: its heading, "Accept Section" or "Accepted", its Markdown as text,
// and the raw lines it replaces behind a disclosure.
// Thread: main thread only. Failure: none of its own.
class CleanCard : public QWidget {
    Q_OBJECT
public:
    CleanCard(const RGBColor &accent, const RGBColor &card, QWidget *parent = nullptr);
    void show(const PolishedSection &section);
    const QString &sectionID() const { return m_section.id; }
    QPushButton *acceptButton() const { return m_accept; }

Q_SIGNALS:
    void acceptRequested(const QString &sectionID);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PolishedSection m_section;
    bool m_shown = false;
    QColor m_accent;
    QColor m_card;
    QLabel *m_heading;
    QPushButton *m_accept;
    QLabel *m_accepted;
    QLabel *m_text;
    QPushButton *m_disclosure;
    QLabel *m_source;
};

// The clean version of the open page: a header with what made it, "Undo Accept", "Refresh" and "Accept All",
// over a scrolling column of section cards, each made only once it is about to come into view. Looking at it
// never changes the page; only the accept buttons do, through the acceptor.
// Thread: main thread only. Failure: none of its own; a refused accept or undo says why in the status line.
class CleanView : public QWidget {
    Q_OBJECT
public:
    CleanView(AppModel &model, ProactiveEngine &engine, CleanAcceptor &acceptor, ClaudeService &claude,
              QWidget *parent = nullptr);

    void setPage(const QString &pageID);
    void refresh();
    QPushButton *undoButton() const { return m_undo; }
    QPushButton *refreshButton() const { return m_refresh; }
    QPushButton *acceptAllButton() const { return m_acceptAll; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The cards made so far, in the page's order.
    QList<CleanCard *> cards() const;
    bool headerInOneRow() const { return m_oneRow; }
    bool buttonsInOneRow() const { return m_buttonsOneRow; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshHeader();
    // Makes cards until the column reaches a screenful past what the scroll area shows.
    void fillCards();
    void arrange();

    AppModel &m_model;
    ProactiveEngine &m_engine;
    CleanAcceptor &m_acceptor;
    ClaudeService &m_claude;
    QString m_pageID;
    std::optional<PolishedLayer> m_layer;

    QWidget *m_header;
    QWidget *m_titleGroup;
    QWidget *m_buttons;
    QLabel *m_caption;
    QLabel *m_longNote;
    QLabel *m_cleaning;
    QPushButton *m_undo;
    QPushButton *m_refresh;
    QPushButton *m_acceptAll;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_cards;
    QList<CleanCard *> m_made;
    int m_reached = 0;
    int m_measuredWidth = -1;
    qsizetype m_measuredCards = -1;
    bool m_oneRow = true;
    bool m_buttonsOneRow = true;
    bool m_arranged = false;
    QColor m_symbolColour;
    // "Undo Accept"'s state was worked out for this page since the library last changed.
    bool m_undoKnown = false;
    std::function<void()> m_refreshSoon;
    std::function<void()> m_fillSoon;
};
