#pragma once

#include <QString>

#include <exception>

// Base of every error a throwing operation raises. It carries one complete sentence for the user and,
// where the cause is technical, the details a developer needs (the call, the path, the error number),
// both filled in where the error is thrown. Library code throws; the model's operations catch, hand the
// sentence to the user and keep the details for the log or an alert's details. Immutable; any thread; making
// one, or the wordings below, never fails.
class VeltError : public std::exception {
public:
    explicit VeltError(QString sentence, QString details = {});
    const QString &sentence() const noexcept { return m_sentence; }
    // Empty when the sentence says all there is.
    const QString &details() const noexcept { return m_details; }
    // The sentence, as UTF-8.
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_sentence;
    QString m_details;
    QByteArray m_utf8;
};

// The one wording of a C error number for the user: a lower-case clause that completes a sentence such as
// "Velt could not save “Plan”: " + errnoReason(ENOSPC) + "." ("the disk is full").
QString errnoReason(int errorNumber);

// The technical details of a failed system call: "rename /home/a/x.md → /home/a/y.md: errno 13
// (Permission denied)". `path` may be empty.
QString errnoDetails(const char *call, const QString &path, int errorNumber);
