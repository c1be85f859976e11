#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where a sentence sends the user to a place on their desktop, the words for it live here, in one table, so
// that every such sentence speaks of what a Linux desktop has.
// Thread: any (constants). Failure: none.
namespace LinuxWordings {
// How the user gets a local Ollama server going.
inline QString startOllama() { return QStringLiteral("Start Ollama (ollama serve, or its system service)"); }
// Where API keys are kept.
inline QString keyring() { return QStringLiteral("your desktop's keyring"); }
// The keys that start and stop a recording, as help texts name them.
inline QString recordShortcut() { return QStringLiteral("Ctrl+Alt+R"); }
// Where the call can be heard by the recorder when a headset keeps its sound to itself.
inline QString computerSpeakers() { return QStringLiteral("your computer's speakers"); }
// The button that opens the desktop's sound settings.
inline QString openSoundSettings() { return QStringLiteral("Open System Settings"); }

// A program to start, with its arguments.
struct Program {
    QString name;
    QStringList arguments;
    bool operator==(const Program &) const = default;
};
// What opens the sound settings, first choice first: GNOME's panel, else the PulseAudio mixer other desktops
// ship.
inline QList<Program> soundSettingsPrograms()
{
    return {{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}}, {QStringLiteral("pavucontrol"), {}}};
}
} // namespace LinuxWordings
