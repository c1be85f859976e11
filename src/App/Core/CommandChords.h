#pragma once

#include <QString>

class CommandRegistry;

// The chord a command answers to, as this desktop writes it ("Ctrl+Shift+F"): what texts that teach a key
// quote, so that they never name one no command has. Empty for an unknown command or one without a chord.
// Thread: main thread only (reads the registry). Failure: none.
QString nativeChord(const CommandRegistry &commands, const QString &id);
// The chord, else the command's menu title, which still leads to it; empty for an unknown command.
QString chordOrTitle(const CommandRegistry &commands, const QString &id);
