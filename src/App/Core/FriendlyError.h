#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>

// One plain sentence for any failure a user meets: what went wrong and what to do next. File failures are
// told by their error number (a full disk, a read-only disk, a missing file, a refused permission) with the
// file's name; network failures by whether the machine is offline or the party can't be reached; every other
// error of ours keeps the sentence it was thrown with.
// Thread: any (stateless). Failure: none.
namespace FriendlyError {

// `service` names the remote party in the sentences about reaching it; "the server" when absent.
QString message(const std::exception &error, const std::optional<QString> &service = std::nullopt);
// A failed file operation on `path` (may be empty) with a C error number.
QString forErrorNumber(int errorNumber, const QString &path = {});
QString forNetwork(QNetworkReply::NetworkError error, const std::optional<QString> &service = std::nullopt);

} // namespace FriendlyError
