#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// One running Velt per user. The first start holds a lock file in the user's runtime folder and listens
// on a local socket beside it; a later start (a second launch, a "velt:" link opened by another
// program) hands its arguments and working folder to the running one and ends. A lock left by a crash is
// taken over, so a dead instance never blocks a new one.
// Thread: make it after the application object, whose event loop serves later starts; `start` blocks (up
// to `wait`) on the thread that calls it; `argumentsReceived` arrives on the thread that owns the object. Failure: an instance that holds the lock but does not answer within
// `wait` makes `start` answer `unreachable`, with `problem()` saying what the user can do.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,    // this process is the running instance and listens for later starts
        handedOff,  // the running instance took the arguments: this process should end (exit 0)
        unreachable // another instance holds the lock but did not answer
    };

    // `folder` holds the lock and the socket (the user's runtime folder in the application).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Generous: the running instance answers from its event loop, which a busy start (the web engine coming
    // up on a loaded machine) can hold for seconds; a link handed over late beats a second start refused.
    std::chrono::milliseconds wait{10000};

    // Asked as a later start's message arrives; false while this instance is ending (its quit has begun). It then
    // stops listening and lets the start go unanswered, so that the start waits for this process to end and
    // becomes the running instance itself, where it used to hand its arguments to one about to go.
    std::function<bool()> accepting = [] { return true; };

    Role start(const QStringList &arguments, const QString &workingDirectory);
    // The sentence for `unreachable`; empty otherwise.
    QString problem() const { return m_problem; }

    // The user's own runtime folder ($XDG_RUNTIME_DIR), made private when Qt has to create it.
    static QString runtimeFolder();

Q_SIGNALS:
    // A later start's arguments (the program first, as it was started) and the folder it started in.
    void argumentsReceived(const QStringList &arguments, const QString &workingDirectory);

private:
    bool becomePrimary();
    bool handOff(const QStringList &arguments, const QString &workingDirectory, std::chrono::milliseconds budget);
    void acceptConnection();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_problem;
};
