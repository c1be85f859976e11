#include "App/Core/Messages.h"

#include "App/Core/FriendlyError.h"
#include "App/Core/KeyFormats.h"
#include "App/Core/Observed.h"
#include "Platform/Error.h"

void Messages::report(const VeltError &error)
{
    // Keys may stand in a server's reply; the sentence itself is ours or the server's and stays as written.
    const QString sentence = FriendlyError::message(error);
    QString details = error.details().isEmpty() ? error.sentence() : error.details();
    // A plain sentence that stands in for the thrown one (a full disk, an unreachable server) leaves that one
    // to lead the details, which say what exactly failed.
    if (!error.details().isEmpty() && sentence != error.sentence())
        details = error.sentence() + u'\n' + details;
    details = KeyFormats::redactKeys(details);
    setError(sentence, details == sentence ? std::nullopt : std::optional<QString>(details));
}

void Messages::showError(const QString &sentence) { setError(sentence, std::nullopt); }

void Messages::dismissError() { setError(std::nullopt, std::nullopt); }

void Messages::showImportSummary(const QString &summary, const std::optional<QString> &details)
{
    // Set quietly: an open error alert must not be raised a second time for details that aren't its own.
    if (details)
        m_errorDetails = details;
    if (assignChanged(m_importSummary, std::optional<QString>(summary)))
        Q_EMIT importSummaryChanged();
}

void Messages::dismissImportSummary()
{
    if (assignChanged(m_importSummary, std::optional<QString>()))
        Q_EMIT importSummaryChanged();
}

void Messages::dismissErrorDetails(const QString &shown)
{
    if (m_errorDetails == shown)
        setError(m_errorMessage, std::nullopt);
}

void Messages::setError(const std::optional<QString> &message, const std::optional<QString> &details)
{
    // Details first, so that a window showing the alert at the new sentence finds its details ready.
    const bool detailsChanged = assignChanged(m_errorDetails, details);
    const bool messageChanged = assignChanged(m_errorMessage, message);
    if (detailsChanged || messageChanged)
        Q_EMIT errorChanged();
}

void Messages::setStatusMessage(const std::optional<QString> &message, StatusKind kind)
{
    const std::optional<QString> shown = message ? message : m_progressLine;
    const bool kindChanged = assignChanged(m_statusKind, message ? kind : StatusKind::passing);
    if (assignChanged(m_statusMessage, shown) || kindChanged)
        Q_EMIT statusMessageChanged();
}

void Messages::setProgressLine(const std::optional<QString> &line)
{
    const bool showing = m_statusMessage && m_statusMessage == m_progressLine;
    m_progressLine = line;
    if (showing || !m_statusMessage)
        setStatusMessage(std::nullopt);
}
