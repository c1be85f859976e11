#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// What an Ollama pull has reported so far, folded from the lines of its streamed reply: per layer digest the
// announced and the received bytes, the last status, whether "success" came and the server's error text.
// Thread: any (a value; whoever shares one guards it). Failure: none; a line that is not a JSON object changes nothing.
struct PullProgress {
    QMap<QString, qint64> totals;
    QMap<QString, qint64> completed;
    QString status;
    bool succeeded = false;
    std::optional<QString> error;

    void feed(const QByteArray &line);
    qint64 completedBytes() const;
    // The sum of the announced layer totals.
    qint64 totalBytes() const;
    // The share done, 0 to 1, against the larger of the announced totals and `expected` (so that the first
    // small layers do not read as the whole download); 0 while neither is known.
    double fraction(qint64 expected) const;

    bool operator==(const PullProgress &) const = default;
};
