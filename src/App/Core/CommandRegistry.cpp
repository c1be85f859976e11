#include "App/Core/CommandRegistry.h"

#include "App/Core/Messages.h"

namespace {

template <class T>
void keepPlanned(T &field, const T &planned, const T &none = T())
{
    if (field == none)
        field = planned;
}

} // namespace

bool CommandRegistry::evaluate(Command &command) const
{
    const bool enabled = !command.enabledWhen || command.enabledWhen(m_context);
    const QString title = command.titleNow ? command.titleNow() : command.title;
    if (enabled == command.enabled && title == command.title)
        return false;
    command.enabled = enabled;
    command.title = title;
    return true;
}

void CommandRegistry::add(Command command)
{
    const QString id = command.id;
    for (Command &existing : m_commands) {
        if (existing.id != id)
            continue;
        if (existing.planned) {
            keepPlanned(command.title, existing.title);
            keepPlanned(command.shortcut, existing.shortcut);
            keepPlanned(command.place, existing.place);
            keepPlanned(command.paletteRank, existing.paletteRank, -1);
            keepPlanned(command.paletteTitle, existing.paletteTitle);
            if (!command.enabledWhen)
                command.enabledWhen = existing.enabledWhen;
        }
        const bool moved = command.place != existing.place || command.onToolbar != existing.onToolbar;
        command.planned = false;
        evaluate(command);
        existing = std::move(command);
        if (moved)
            Q_EMIT commandsChanged();
        Q_EMIT commandChanged(id);
        return;
    }
    evaluate(command);
    m_commands << std::move(command);
    Q_EMIT commandsChanged();
    Q_EMIT commandChanged(id);
}

void CommandRegistry::plan(Command command, const QString &feature, Messages &messages, CommandRule runsWhen)
{
    if (find(command.id))
        return;
    command.run = [this, messages = &messages, feature, runsWhen = std::move(runsWhen)] {
        if (!runsWhen || runsWhen(m_context))
            messages->setStatusMessage(notAvailable(feature));
    };
    command.planned = true;
    add(std::move(command));
}

void CommandRegistry::setRun(const QString &id, std::function<void()> run)
{
    for (Command &command : m_commands)
        if (command.id == id)
            command.run = std::move(run);
}

const CommandRegistry::Command *CommandRegistry::find(const QString &id) const
{
    for (const Command &command : m_commands)
        if (command.id == id)
            return &command;
    return nullptr;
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

void CommandRegistry::setContext(const CommandContext &context)
{
    m_context = context;
    QStringList changed;
    for (Command &command : m_commands)
        if (evaluate(command))
            changed << command.id;
    for (const QString &id : std::as_const(changed))
        Q_EMIT commandChanged(id);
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

void CommandRegistry::refresh(const QString &id)
{
    for (Command &command : m_commands)
        if (command.id == id) {
            if (evaluate(command))
                Q_EMIT commandChanged(id);
            return;
        }
}

void CommandRegistry::addPaletteRows(int rank, PaletteRows rows) { m_paletteSources << PaletteSource{rank, std::move(rows)}; }

void CommandRegistry::addQueryRows(QueryRows rows) { m_queryRows << std::move(rows); }

QString CommandRegistry::notAvailable(const QString &feature)
{
    return feature + QStringLiteral(" isn't available in this version yet.");
}
