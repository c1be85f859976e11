/*
 * Keeps two stacks of steps and moves work between them. run() takes a step off one side and sets
 * m_state before calling its action, and registerStep() reads m_state to choose the side for
 * whatever that action registers. The newest step sits at the back of each deque, so trimming
 * takes from the front.
 */
#include "App/Core/UndoManager.h"

#include <utility>

void UndoManager::push(std::deque<Step> &side, Step step, int levels)
{
    side.push_back(std::move(step));
    // A limit of zero or less turns trimming off. With a limit of 2, a third push drops the first
    // step.
    while (levels > 0 && int(side.size()) > levels)
        side.pop_front();
}

void UndoManager::registerStep(const QString &actionName, Action action)
{
    Step step{actionName, std::move(action)};
    switch (m_state) {
    case State::undoing:
        push(m_redo, std::move(step), m_levels);
        break;
    case State::redoing:
        push(m_undo, std::move(step), m_levels);
        break;
    case State::idle:
        m_redo.clear();
        push(m_undo, std::move(step), m_levels);
        break;
    }
}

void UndoManager::run(std::deque<Step> &side, State state)
{
    if (side.empty() || m_state != State::idle)
        return;
    // Moved into a local, so the action outlives a removeAllSteps() it may call itself; a step
    // that throws is already gone from its side.
    Step step = std::move(side.back());
    side.pop_back();
    m_state = state;
    // The action registers its opposite while m_state says which side it belongs to; an exception
    // must not leave the manager believing a replay is still running.
    struct Reset {
        State &s;
        ~Reset() { s = State::idle; }
    } reset{m_state};
    step.action();
}

void UndoManager::undo() { run(m_undo, State::undoing); }
void UndoManager::redo() { run(m_redo, State::redoing); }

QString UndoManager::undoMenuItemTitle() const
{
    const QString name = undoActionName();
    return name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name;
}

QString UndoManager::redoMenuItemTitle() const
{
    const QString name = redoActionName();
    return name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name;
}

void UndoManager::removeAllSteps()
{
    m_undo.clear();
    m_redo.clear();
}
