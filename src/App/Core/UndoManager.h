#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <optional>

// A small undo manager for library steps. Each step is one action with a name. Undoing runs the step's
// action, and whatever that action registers becomes the redo step (and the other way round), so a step can
// go back and forth as long as its action re-registers its opposite. A step registered outside undo and redo
// is a new user action: it clears the redo side. Only `levels` undo steps are kept; the oldest falls off.
// Thread: main thread only. Failure: a step that throws is the caller's to report; the manager stays usable.
class UndoManager {
public:
    using Action = std::function<void()>;

    explicit UndoManager(int levels = 100) : m_levels(levels) {}
    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    void registerStep(const QString &actionName, Action action);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    // Run the newest step of that side; nothing when there is none or a replay is running.
    void undo();
    void redo();
    bool isUndoing() const { return m_state == State::undoing; }
    bool isRedoing() const { return m_state == State::redoing; }

    QString undoActionName() const { return m_undo.empty() ? QString() : m_undo.back().name; }
    QString redoActionName() const { return m_redo.empty() ? QString() : m_redo.back().name; }
    // The Edit menu's entries: "Undo" or "Undo " and the step's name; likewise for redo.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    int levels() const { return m_levels; }
    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }
    void removeAllSteps();

private:
    struct Step {
        QString name;
        Action action;
    };
    enum class State { idle, undoing, redoing };
    void run(std::deque<Step> &side, State state);
    static void push(std::deque<Step> &side, Step step, int levels);

    int m_levels;
    State m_state = State::idle;
    std::deque<Step> m_undo;
    std::deque<Step> m_redo;
};
