/*
 * Turns a caught exception into the alert's two texts, a friendly sentence and redacted technical
 * details, and keeps them and the status line as optional values that signal when they change.
 * Reporting, showing and dismissing an error all go through one setter that replaces both texts
 * together, so old details don't stay behind a new sentence.
 */
#include "App/Messages.h"

#include "App/FriendlyError.h"
#include "App/Observed.h"
#include "Platform/FileOps.h"
#include "Storage/SafeWrite.h"

namespace {

// What went wrong in the words of the system, for the alert's details.
QString technicalDescription(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what());
    if (const auto *failure = dynamic_cast<const SafeWrite::Failure *>(&error)) {
        // A read-only failure adds just its path. The other kinds also give the system's reason
        // and number, in the form "text (path: reason, error 13)".
        if (failure->kind() == SafeWrite::Failure::Kind::readOnly)
            return text + QStringLiteral(" (read-only: ") + failure->path() + u')';
        return text + QStringLiteral(" (") + failure->path() + QStringLiteral(": ") +
               FileOps::errorText(failure->errorNumber()) + QStringLiteral(", error ") +
               QString::number(failure->errorNumber()) + u')';
    }
    if (const auto *fileError = dynamic_cast<const FileError *>(&error))
        return text + QStringLiteral(" (") + fileError->path() + QStringLiteral(": ") +
               FileOps::errorText(fileError->errorNumber()) + QStringLiteral(", error ") +
               QString::number(fileError->errorNumber()) + u')';
    return text;
}

} // namespace

void Messages::report(const std::exception &error)
{
    const QString details = KeyFormats::redactKeys(technicalDescription(error));
    const QString message = FriendlyError::message(error);
    // Details that say no more than the sentence are dropped, so the alert doesn't show the same
    // text twice.
    setError(message, details == message ? std::nullopt : std::optional<QString>(details));
}

void Messages::showError(const QString &sentence) { setError(sentence, std::nullopt); }

void Messages::dismissError() { setError(std::nullopt, std::nullopt); }

void Messages::setError(const std::optional<QString> &message, const std::optional<QString> &details)
{
    // Details first, so that a window showing the alert at the new sentence finds its details ready.
    const bool detailsChanged = assignChanged(m_errorDetails, details);
    // Kept as a statement of its own: joined to the details' assignment by ||, it would be skipped
    // whenever the details had changed.
    const bool messageChanged = assignChanged(m_errorMessage, message);
    if (detailsChanged || messageChanged)
        Q_EMIT errorChanged();
}

void Messages::setStatusMessage(const std::optional<QString> &message)
{
    if (assignChanged(m_statusMessage, message))
        Q_EMIT statusMessageChanged();
}
