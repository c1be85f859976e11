#pragma once

#include <QWidget>

class AppModel;
class ClaudeService;
class ProactiveEngine;
class QMenu;
class QTimer;
class QToolButton;

// The AI's two controls in the page header: the pass line, which says what the AI is doing for the open page
// and runs a pass when clicked, and the note-type menu, which shows the type the page is read as and where
// that comes from, and sets the page's own type or the notebook's methodology.
// Thread: main thread only. Failure: none of its own; a page or notebook write that fails is reported by its
// operation, and the menu shows what the library holds afterwards.
class PassControls : public QWidget {
    Q_OBJECT
public:
    PassControls(AppModel &model, ProactiveEngine &engine, ClaudeService &claude, QWidget *parent = nullptr);

    QToolButton *badge() const { return m_badge; }
    QToolButton *modeButton() const { return m_mode; }
    // The menu as it would open now, made afresh from the page and its notebook.
    QMenu *modeMenu() const { return m_menu; }
    void refresh();

private:
    void refreshBadge();
    void refreshMode();
    void fillMenu();

    AppModel &m_model;
    ProactiveEngine &m_engine;
    ClaudeService &m_claude;
    QToolButton *m_badge;
    QToolButton *m_mode;
    QMenu *m_menu;
    QTimer *m_tick;
};
