#pragma once

#include "Platform/ConnectHelp.h"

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

// The keyring sentence of a step that saves a key: "…, then keeps the key in " + this.
inline QString keptInKeyring()
{
    return keyring() + QStringLiteral(". If your desktop asks to unlock the keyring, unlock it.");
}
// A tested key the keyring wouldn't take.
inline QString keyNotSaved()
{
    return QStringLiteral("Velt couldn't save the key in ") + keyring() +
        QStringLiteral(". Click Test again; if your desktop asks to unlock the keyring, unlock it.");
}
// The ChatGPT connector's program as the install step names it.
inline QString connectorProgram() { return QStringLiteral("Codex for Linux"); }
// The general trouble about a question the desktop asks.
inline ConnectHelp::Trouble desktopAsks()
{
    return {QStringLiteral("My desktop asks for permission"),
            QStringLiteral("Velt may ask to open a web page, and your desktop may ask to unlock the keyring. Allow "
                           "it; nothing happens without your click.")};
}
// The paste step's trouble about reading the clipboard.
inline ConnectHelp::Trouble clipboardInFront()
{
    return {QStringLiteral("Velt doesn't see the key I copied"),
            QStringLiteral("On some desktops Velt can read the clipboard only while its window is in front: click "
                           "into Velt, then click Paste key.")};
}
// Ollama's download page for this system.
inline QString ollamaDownloadPage() { return QStringLiteral("https://ollama.com/download/linux"); }
inline QString ollamaDownloadInstruction()
{
    return QStringLiteral("Velt opens Ollama's official download page for Linux. Copy the install command it shows.");
}
inline QString ollamaDownloadHighlight() { return QStringLiteral("Linux"); }
inline QString ollamaTooOld() { return QStringLiteral("Ollama needs a 64-bit Linux on x86-64 or ARM. Choose Google Gemini instead."); }
inline QString ollamaInstallTitle() { return QStringLiteral("Run the install command in a terminal"); }
inline QString ollamaInstallInstruction()
{
    return QStringLiteral("Run the install command from Ollama's page in a terminal; it installs Ollama and starts it as "
                          "a service.");
}
inline QString ollamaInstallButton() { return QStringLiteral("I've installed Ollama"); }
inline QList<ConnectHelp::Trouble> ollamaInstallTrouble()
{
    return {{QStringLiteral("The command asks for my password"),
             QStringLiteral("It installs Ollama for the whole system. Type your password, or ask whoever looks after "
                            "this computer.")},
            {QStringLiteral("The terminal says curl isn't found"),
             QStringLiteral("Install curl with your system's package manager, then run the command again.")},
            {QStringLiteral("I closed the page"), QStringLiteral("Click Back, then Download Ollama again: the command is on that page.")}};
}
inline QString ollamaDetectInstruction()
{
    return QStringLiteral("Velt notices by itself once Ollama is running. If it isn't, ") + startOllama().left(1).toLower() +
        startOllama().mid(1) + QStringLiteral(".");
}
inline QList<ConnectHelp::Trouble> ollamaServiceTrouble()
{
    return {{QStringLiteral("Velt doesn't find Ollama"), startOllama() + QStringLiteral(", then click Check again.")},
            {QStringLiteral("Ollama's service doesn't start"),
             QStringLiteral("Run “systemctl status ollama” in a terminal to see why; “sudo systemctl restart ollama” "
                            "starts it again.")}};
}
inline QString ollamaNotRunningFix() { return startOllama() + QStringLiteral(", then click Test again."); }

// Where a running local Ollama shows itself: a service has no window or tray icon to look for.
inline QString ollamaRunsQuietly() { return QStringLiteral("Ollama runs as a service, with no window"); }
// The keys for a new page, as a picture's caption names them.
inline QString newPageShortcut() { return QStringLiteral("Ctrl+N for a new page"); }
// The desktop's own question before a program may reach another one's data.
inline QString allowWhenAsked() { return QStringLiteral("Click Allow when your desktop asks"); }
// The list of AIs found already running on this computer.
inline QString foundOnThisDevice() { return QStringLiteral("Found on this device"); }
// The question before an AI with a key leaves the list.
inline QString removeDeletesKey()
{
    return QStringLiteral("Velt deletes its key from ") + keyring() + QStringLiteral(". You can connect it again any time.");
}
// Where a pasted key goes, as a picture labels it.
inline QString keyringLabel() { return QStringLiteral("Keyring"); }
// The shortcut that saves a checklist.
inline QString saveShortcut() { return QStringLiteral("Ctrl+S"); }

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
