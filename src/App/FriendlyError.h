#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// Any thrown error as one sentence that tells the user what went wrong and what to do next.
// Stateless; any thread may call it.
namespace FriendlyError {
// `service` names the remote party in sentences that say it can't be reached ("the server" when absent).
QString message(const std::exception &error, const std::optional<QString> &service = std::nullopt);
// The sentence for a failed file operation with a C error number; `path` may be empty.
QString fileMessage(int errorNumber, const QString &path);
} // namespace FriendlyError

// Recognition and redaction of API keys: anything that may hold a key passes through here before a
// person reads it.
namespace KeyFormats {
// Every key-like run of text becomes "[key removed]"; each of `also` (when not empty) is removed too.
QString redactKeys(const QString &text, const QStringList &also = {});
} // namespace KeyFormats
