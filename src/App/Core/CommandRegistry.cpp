#include "App/Core/CommandRegistry.h"

void CommandRegistry::add(Command command)
{
    const QString id = command.id;
    for (Command &existing : m_commands)
        if (existing.id == id) {
            existing = std::move(command);
            Q_EMIT commandChanged(id);
            return;
        }
    m_commands << std::move(command);
    Q_EMIT commandChanged(id);
}

const CommandRegistry::Command *CommandRegistry::find(const QString &id) const
{
    for (const Command &command : m_commands)
        if (command.id == id)
            return &command;
    return nullptr;
}

void CommandRegistry::setEnabled(const QString &id, bool enabled)
{
    for (Command &command : m_commands)
        if (command.id == id && command.enabled != enabled) {
            command.enabled = enabled;
            Q_EMIT commandChanged(id);
            return;
        }
}

void CommandRegistry::setTitle(const QString &id, const QString &title)
{
    for (Command &command : m_commands)
        if (command.id == id && command.title != title) {
            command.title = title;
            Q_EMIT commandChanged(id);
            return;
        }
}

bool CommandRegistry::run(const QString &id)
{
    const Command *command = find(id);
    if (!command || !command->enabled || !command->run)
        return false;
    // A copy: the command may replace itself while it runs.
    const std::function<void()> action = command->run;
    action();
    return true;
}
