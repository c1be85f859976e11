#pragma once

#include <QObject>
#include <QString>

#include <optional>

class VeltError;

// What the application tells the user: the alert (a sentence, with technical details when they say more) and
// the status line.
// Thread: main thread only. Failure: none.
class Messages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows an error in its plain sentence; the details (keys redacted), when they say more, hold the
    // sentence it was thrown with where the plain one replaced it, and its technical details.
    void report(const VeltError &error);
    // Shows a sentence of our own; details of an earlier error would otherwise stand under it.
    void showError(const QString &sentence);
    // Closes the alert.
    void dismissError();

    // An import's closing words ("Import finished"); its technical details, when it has any, stand in
    // errorDetails() until they are looked at or another alert replaces them.
    void showImportSummary(const QString &summary, const std::optional<QString> &details = std::nullopt);
    // "OK" on the summary: the details stay.
    void dismissImportSummary();
    const std::optional<QString> &importSummary() const { return m_importSummary; }
    // The details were shown, copied or waved away. Only the text shown is cleared: details of a newer
    // alert stay.
    void dismissErrorDetails(const QString &shown);

    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &errorDetails() const { return m_errorDetails; }
    // How long a status sentence stays: one about the user's pages (a conflict copy, rescued typing, a
    // failing save) stays until it is dismissed or replaced, and so does one that answers what the user asked
    // for at a moment they may not be looking (an option given at start that did nothing); any other passes
    // after a short while.
    enum class StatusKind { passing, aboutData, untilDismissed };
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    StatusKind statusKind() const { return m_statusKind; }
    // Nothing: the progress line, when there is one.
    void setStatusMessage(const std::optional<QString> &message, StatusKind kind = StatusKind::passing);
    void dismissStatus() { setStatusMessage(std::nullopt); }
    // The foremost background job's progress: it stands in the status line whenever no other sentence does,
    // gives way to any other and comes back when that one goes.
    void setProgressLine(const std::optional<QString> &line);

Q_SIGNALS:
    // The alert's sentence or details changed; a new alert shows when errorMessage() is set.
    void errorChanged();
    // The sentence or its kind changed.
    void statusMessageChanged();
    // A new summary shows when importSummary() is set.
    void importSummaryChanged();

private:
    void setError(const std::optional<QString> &message, const std::optional<QString> &details);

    std::optional<QString> m_importSummary;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_errorDetails;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_progressLine;
    StatusKind m_statusKind = StatusKind::passing;
};
