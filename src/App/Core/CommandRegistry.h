#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The application's commands, headless: each feature registers what it offers, and the window's toolbar,
// its menu bar with the shortcuts and the command palette are built from this list. Main thread only.
class CommandRegistry : public QObject {
    Q_OBJECT
public:
    struct Command {
        QString id;    // "page.new"
        QString title; // "New Page"
        QString shortcut; // portable key text ("Ctrl+N"); empty for none
        bool enabled = true;
        std::function<void()> run;
        QString icon{};          // the palette row's icon name; empty for none
        bool onToolbar = true; // the window's toolbar shows it
        QString menu{};          // "File", "Edit", "Format", "Page", "View" or "Help"; empty for none
        QString submenu{};       // a submenu of that menu ("Sort Pages"); empty for the menu itself
        QString paletteTitle{};  // the palette's wording where it differs from the menu's; empty: the title
        bool separatorBefore = false; // a divider before it in its menu
    };

    using QObject::QObject;

    // Adds the command; an id already registered is replaced in its place.
    void add(Command command);
    const QList<Command> &commands() const { return m_commands; }
    const Command *find(const QString &id) const;
    void setEnabled(const QString &id, bool enabled);
    // For titles that follow the state ("Show AI Panel" and "Hide AI Panel").
    void setTitle(const QString &id, const QString &title);
    // Runs the command when it is enabled; false when it is unknown or disabled.
    bool run(const QString &id);

Q_SIGNALS:
    // The command was added or its enabled state changed.
    void commandChanged(const QString &id);

private:
    QList<Command> m_commands;
};
