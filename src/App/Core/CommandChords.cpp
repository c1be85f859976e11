#include "App/Core/CommandChords.h"

#include "App/Core/CommandRegistry.h"

#include <QKeySequence>

QString nativeChord(const CommandRegistry &commands, const QString &id)
{
    const CommandRegistry::Command *command = commands.find(id);
    if (!command || command->shortcut.isEmpty())
        return QString();
    return QKeySequence(command->shortcut, QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

QString chordOrTitle(const CommandRegistry &commands, const QString &id)
{
    const QString chord = nativeChord(commands, id);
    if (!chord.isEmpty())
        return chord;
    const CommandRegistry::Command *command = commands.find(id);
    return command ? command->title : QString();
}
