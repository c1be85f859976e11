#include "Platform/SingleInstance.h"

#include "Platform/PlatformLog.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

// A message is a 32-bit length, then the stream of (magic, working folder, arguments); the answer one byte.
constexpr quint32 kMagic = 0x56454c54; // "VELT"
constexpr char kTaken = 'k';
constexpr auto kLateClientLimit = std::chrono::seconds(10);

QString socketPath(const QString &folder) { return folder + QStringLiteral("/velt.socket"); }

QByteArray encode(const QStringList &arguments, const QString &workingDirectory)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << workingDirectory << arguments;
    QByteArray message;
    QDataStream framed(&message, QIODevice::WriteOnly);
    framed << quint32(payload.size());
    return message + payload;
}

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::runtimeFolder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

SingleInstance::Role SingleInstance::start(const QStringList &arguments, const QString &workingDirectory)
{
    m_problem.clear();
    QDir().mkpath(m_folder);
    const QDeadlineTimer deadline(wait);
    for (;;) {
        if (becomePrimary())
            return Role::primary;
        // Someone holds the lock. Between taking it and listening there is a short gap, and an instance
        // that is quitting lets go of it: keep trying both until the wait is used up.
        if (handOff(arguments, workingDirectory, std::chrono::milliseconds(deadline.remainingTime())))
            return Role::handedOff;
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    m_problem = QStringLiteral("Velt is already running but doesn't answer. Close it (or end it in the system "
                               "monitor), then open Velt again.");
    return Role::unreachable;
}

bool SingleInstance::becomePrimary()
{
    auto lock = std::make_unique<QLockFile>(m_folder + QStringLiteral("/velt.lock"));
    // A lock whose process is gone is stale at once; a live holder's lock never is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    // Only the lock holder gets here, so a socket file left over is a dead instance's.
    const QString path = socketPath(m_folder);
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    if (!m_server->listen(path)) {
        // This instance runs on; later starts will say that it doesn't answer.
        qCWarning(lcInstance).noquote() << "Velt can't listen for later starts at" << path << ":"
                                        << m_server->errorString();
    }
    return true;
}

bool SingleInstance::handOff(const QStringList &arguments, const QString &workingDirectory,
                             std::chrono::milliseconds budget)
{
    const QDeadlineTimer deadline(budget);
    const auto left = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 1)); };
    QLocalSocket socket;
    socket.connectToServer(socketPath(m_folder));
    if (!socket.waitForConnected(left()))
        return false;
    socket.write(encode(arguments, workingDirectory));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(left()))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(left()))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kTaken;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A start that connects and then stalls must not hold a connection forever.
        QTimer::singleShot(kLateClientLimit, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < qint64(sizeof(quint32)))
                return;
            quint32 length = 0;
            {
                QDataStream in(socket->peek(sizeof(quint32)));
                in >> length;
            }
            if (socket->bytesAvailable() < qint64(sizeof(quint32)) + length)
                return;
            socket->read(sizeof(quint32));
            QDataStream in(socket->read(length));
            in.setVersion(QDataStream::Qt_6_4);
            quint32 magic = 0;
            QString workingDirectory;
            QStringList arguments;
            in >> magic >> workingDirectory >> arguments;
            if (in.status() != QDataStream::Ok || magic != kMagic) {
                qCWarning(lcInstance) << "Velt ignored a malformed message on its instance socket";
                socket->abort();
                return;
            }
            if (!accepting()) {
                // Closing unlinks the socket: later starts no longer connect, and wait for the lock instead.
                qCDebug(lcInstance) << "Velt is ending; a later start will take over once it has";
                m_server->close();
                socket->abort();
                return;
            }
            socket->putChar(kTaken);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT argumentsReceived(arguments, workingDirectory);
        });
    }
}
