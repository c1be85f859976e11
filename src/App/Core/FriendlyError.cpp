#include "App/Core/FriendlyError.h"

#include "Net/HTTPTransport.h"
#include "Platform/Error.h"
#include "Platform/FileOps.h"
#include "Storage/SafeWrite.h"

#include <QFileInfo>

#include <cerrno>

namespace {

const QString kOffline = QStringLiteral("You're offline. Check your internet connection, then try again.");
const QString kDiskFull = QStringLiteral("The disk is full. Free up some space, then try again.");

QString party(const std::optional<QString> &service)
{
    return service && !service->isEmpty() ? *service : QStringLiteral("the server");
}

QString unreachableTryVPN(const std::optional<QString> &service)
{
    return QStringLiteral("Couldn't reach ") + party(service) +
           QStringLiteral(". If you use a VPN, try disconnecting it, then try again.");
}

QString unreachable(const std::optional<QString> &service)
{
    return QStringLiteral("Couldn't reach ") + party(service) +
           QStringLiteral(". Check your internet connection, then try again.");
}

} // namespace

QString FriendlyError::forErrorNumber(int errorNumber, const QString &path)
{
    const QString fileName = QFileInfo(path).fileName();
    const bool named = !fileName.isEmpty();
    const QString name = named ? u'\u201C' + fileName + u'\u201D' : QStringLiteral("this file");
    switch (errorNumber) {
    case EPERM:
    case EACCES:
        return QStringLiteral("Velt isn't allowed to change ") + name +
               QStringLiteral(". Check its permissions in the file manager, then try again.");
    case ENOENT:
        return (named ? name : QStringLiteral("The file")) +
               QStringLiteral(" couldn't be found. It may have been moved or deleted.");
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    case EROFS:
        return named ? QStringLiteral("The disk holding ") + name + QStringLiteral(" is read-only, so Velt can't save there.")
                     : QStringLiteral("The disk is read-only, so Velt can't save there.");
    default:
        return QStringLiteral("Velt couldn't change ") + (named ? name : QStringLiteral("the file")) +
               QStringLiteral(": ") + errnoReason(errorNumber) + u'.';
    }
}

QString FriendlyError::forNetwork(QNetworkReply::NetworkError error, const std::optional<QString> &service)
{
    switch (error) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return kOffline;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return unreachableTryVPN(service);
    default:
        return unreachable(service);
    }
}

QString FriendlyError::message(const std::exception &error, const std::optional<QString> &service)
{
    if (const auto *write = dynamic_cast<const SafeWrite::Failure *>(&error)) {
        // A read-only target already says what to do about the typing.
        if (write->kind() == SafeWrite::Failure::Kind::readOnly)
            return write->sentence();
        return forErrorNumber(write->errorNumber(), write->path());
    }
    if (const auto *file = dynamic_cast<const FileError *>(&error)) {
        switch (file->errorNumber()) {
        case EPERM:
        case EACCES:
        case ENOENT:
        case ENOSPC:
        case EDQUOT:
        case EROFS:
            return forErrorNumber(file->errorNumber(), file->path());
        default:
            return file->sentence();
        }
    }
    if (const auto *network = dynamic_cast<const HTTPTransport::Failure *>(&error)) {
        switch (network->kind()) {
        case HTTPTransport::Failure::Kind::cannotConnect:
        case HTTPTransport::Failure::Kind::timedOut:
        case HTTPTransport::Failure::Kind::secureConnection:
            return unreachableTryVPN(service);
        case HTTPTransport::Failure::Kind::badServerResponse:
        case HTTPTransport::Failure::Kind::other:
            return unreachable(service);
        case HTTPTransport::Failure::Kind::cancelled:
            return network->sentence();
        }
    }
    if (const auto *ours = dynamic_cast<const VeltError *>(&error))
        return ours->sentence();
    return QString::fromUtf8(error.what());
}
