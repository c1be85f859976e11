#pragma once

#include <QObject>

class ActionItemTodos;
class AppModel;
class CleanAcceptor;
class CommandRegistry;
class ProactiveEngine;
class SideFiles;

// What becomes of the AI's finished answers in the application: the side files beside each page, accepting
// the clean version (Accept Clean Version, Undo Accept) and the AI's action items among the to-dos (ticked
// from the to-do list, written again after every reconcile of the index).
// Thread: main only. Failure: none of its own; its parts report theirs.
class CleanVersionFeature : public QObject {
    Q_OBJECT
public:
    CleanVersionFeature(AppModel &model, CommandRegistry &commands, QObject *parent = nullptr);

    // The engine and the side files hold a memory copy each of a page's clean version: a pass changes the
    // engine's, an accept the side files'; each follows the other so that neither accepts or shows an old one.
    void follow(ProactiveEngine &engine);

    SideFiles &files() const { return *m_files; }
    CleanAcceptor &acceptor() const { return *m_acceptor; }
    ActionItemTodos &todos() const { return *m_todos; }

private:
    SideFiles *m_files;
    CleanAcceptor *m_acceptor;
    ActionItemTodos *m_todos;
};
