#pragma once

#include "Advice/PageAdvice.h"
#include "Advice/PolishedLayer.h"
#include "Storage/JsonEncoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// A meeting recap as it is sent to the recap service: built from the page, its clean version and its advice,
// with the sentences the service's answers stand for and the local record of a shared one (".recap.json").
// Thread: any (plain values and functions). Failure: none thrown; what cannot be read is none.
struct RecapPayload {
    struct Section {
        QString heading;
        QString markdown;
        bool operator==(const Section &) const = default;
    };
    struct NextStep {
        QString text;
        std::optional<QString> owner;
        std::optional<QString> due;
        bool operator==(const NextStep &) const = default;
    };

    int version = 1;
    QString title;
    std::optional<QString> meetingDate;
    std::optional<QString> templateLabel;
    QStringList attendees;
    std::optional<QString> summary;
    QList<Section> sections;
    QList<NextStep> nextSteps;
    int expiresInDays = 30;

    bool operator==(const RecapPayload &) const = default;

    // One compact JSON object with the wire's keys; absent optional keys are left out, never null.
    QByteArray toJson() const;

    // What a recap is built from: the page as read, its clean version while it is current, its advice.
    struct Sources {
        QString title;
        QDateTime created;
        std::optional<QString> mode;
        QString body;
        std::optional<PolishedLayer> cleanVersion;
        bool cleanVersionStale = false;
        std::optional<PageAdvice> advice;
    };
    static RecapPayload build(const Sources &sources, int days);

    // The names on the body's first attendees line ("Attendees:" or "With:"), split at "," and ";" outside
    // parentheses.
    static QStringList attendeesIn(const QString &body);
    static bool isAttendeesLine(const QString &line);
};

// A shared recap as kept beside its page.
struct SharedRecap {
    QString id;
    QUrl url;
    QString deleteToken;
    QDateTime expiresAt;
    QDateTime sharedAt;

    bool operator==(const SharedRecap &) const = default;

    // The record file's value: five keys, dates in whole UTC seconds (JsonSideFile sorts and writes it).
    JsonValue toJson() const;
    // None unless it is one JSON object with all five keys of the right types, dates without fractions.
    static std::optional<SharedRecap> fromFile(const QByteArray &bytes);

    // The service's answer to a share as a record shared at `now`: none unless it is a 201 whose JSON object
    // holds a usable id (one path segment), an http(s) url and a delete token. A missing or unreadable
    // "expires_at" gives `now` plus `days` days.
    static std::optional<SharedRecap> fromReply(int status, const QByteArray &body, const QDateTime &now, int days);
};

namespace RecapSentences {
// The failed share's sentence for an HTTP status other than a usable 201; `host` begins the "didn't answer".
QString shareStatus(int status, const QString &host);
QString shareNoAnswer(const QString &host);
QString shareOffline();
QString deleteStatus(const QString &host);
QString deleteOffline();
QString privateNotebook();
QString linkCopied(const QString &expiry);
QString linkGone();
} // namespace RecapSentences
