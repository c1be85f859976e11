#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The application's commands, headless: each feature registers what it offers, and the window's actions
// and shortcuts (later the menus and the command palette) are built from this list. Main thread only.
class CommandRegistry : public QObject {
    Q_OBJECT
public:
    struct Command {
        QString id;    // "page.new"
        QString title; // "New Page"
        QString shortcut; // portable key text ("Ctrl+N"); empty for none
        bool enabled = true;
        std::function<void()> run;
    };

    using QObject::QObject;

    // Adds the command; an id already registered is replaced in its place.
    void add(Command command);
    const QList<Command> &commands() const { return m_commands; }
    const Command *find(const QString &id) const;
    void setEnabled(const QString &id, bool enabled);
    // Runs the command when it is enabled; false when it is unknown or disabled.
    bool run(const QString &id);

Q_SIGNALS:
    // The command was added or its enabled state changed.
    void commandChanged(const QString &id);

private:
    QList<Command> m_commands;
};
