#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

class Prefs;
struct LaunchOptions;

// Which library folder a launch opens when the user must grant it, asking at launch when the saved folder is
// missing or gone, and starting a new instance on the chosen folder. The saved folder is the "libraryRoot"
// setting. The dialogs are the window's business: the UI installs them with setDialogs, and without them
// every question is answered "Not Now".
// Thread: main thread only. Failure: access to a folder that cannot be kept is said in a dialog.
namespace LibraryAccess {

struct Resolved {
    // The saved folder, reachable.
    struct Folder {
        QString url;
        bool operator==(const Folder &) const = default;
    };
    // A folder was saved but is no longer a folder; `path` is what was saved.
    struct Lost {
        QString path;
        bool operator==(const Lost &) const = default;
    };
    // Nothing is saved.
    struct None {
        bool operator==(const None &) const = default;
    };
    std::variant<Folder, Lost, None> value;
    bool operator==(const Resolved &) const = default;
};

struct LaunchPlan {
    struct Open {
        QString url;
        bool operator==(const Open &) const = default;
    };
    // Start on `meanwhile` and ask for the folder once launching finishes.
    struct Ask {
        std::optional<QString> lostPath;
        QString meanwhile;
        bool operator==(const Ask &) const = default;
    };
    std::variant<Open, Ask> value;
    bool operator==(const LaunchPlan &) const = default;
};

// An alert: its sentence, its informative text and its buttons, the first being the default.
struct Question {
    QString message;
    QString informativeText;
    QStringList buttons;
    bool operator==(const Question &) const = default;
};

struct Dialogs {
    // Shows the alert modally; the index of the button pressed, -1 when dismissed otherwise.
    std::function<int(const Question &)> ask;
    // A folder chooser that may make new folders; nothing when cancelled.
    std::function<std::optional<QString>(const QString &message, const QString &prompt, const QString &startFolder)>
        chooseFolder;
    // Starts a detached process; false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startProcess;
    // Ends this process.
    std::function<void(int status)> exit;
};
void setDialogs(Dialogs dialogs);
const Dialogs &dialogs();

Resolved resolve(const Prefs &prefs);
// `meanwhile` is the folder to run on while the question waits ("Notes Library" in Documents).
LaunchPlan launchPlan(const LaunchOptions &options, const Prefs &prefs, const QString &meanwhile);

// The launch alert, for a lost library when `lostPath` is not empty, else the welcome question.
Question launchQuestion(const std::optional<QString> &lostPath);
// Asks until the user chooses a folder or "Not Now" (nothing).
std::optional<QString> chooseAtLaunch(const std::optional<QString> &lostPath, Prefs &prefs);
// Lets the user choose a folder and remembers it for the next launch; nothing when cancelled or when
// the choice could not be saved (the user is told).
std::optional<QString> choose(const QString &message, Prefs &prefs);
// Starts a new instance on the folder and ends this one. When the new instance can't be started the
// user is told to open the application again; the folder is already saved.
void relaunch(const QString &folder, const Prefs &prefs, const QString &program);

// The user's home folder as the user database records it, else the environment's.
QString homeFolder();

} // namespace LibraryAccess
