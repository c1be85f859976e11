#pragma once

#include "AI/Research/ResearchRequests.h"
#include "AI/Research/WebResult.h"
#include "Editor/Core/ResearchKind.h"
#include "Platform/Error.h"

#include <QFuture>
#include <QStringList>
#include <QUrl>

#include <optional>

// Why a search brought no results. It carries no sentence of its own worth showing: each caller words the
// cases for what it was doing.
class WebSearchError : public VeltError {
public:
    enum class Kind { other, noKey, rejected, limit, offline };
    explicit WebSearchError(Kind kind, QString detail = {});
    Kind kind() const noexcept { return m_kind; }
    bool operator==(const WebSearchError &other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::other || details() == other.details());
    }

private:
    Kind m_kind;
};

// One search of the web search service with the user's key, after the web-search party's consent and the
// caller's gate. The reply is read on the work pool.
// Thread: `search` on the main thread; the future is fulfilled on the pool. Failure: the future fails with the
// consent failure, the gate's error, a `WebSearchError`, or a transport failure no case names.
struct WebSearch {
    struct Query {
        QString text;
        int count = 6;
        // News of the past year only.
        bool news = false;
        // Only these sites; an empty list is still a limit.
        std::optional<QStringList> domains;
    };

    QString key;
    ResearchRequests &requests;
    QUrl host;
    ResearchConsent consent;
    ResearchGate gate;

    QFuture<QList<WebResult>> search(const Query &query, bool keyTest, bool again) const;

    static HTTPRequest request(const QUrl &host, const QString &key, const Query &query);
    // Lenient: what is not a result list gives none, an entry without an address is skipped.
    static QList<WebResult> parse(const QByteArray &body);
    // The reply of a status other than 200 as an error; none for 200.
    static std::optional<WebSearchError> statusError(int status, const QByteArray &body);
    static std::optional<WebSearchError> failure(const HTTPTransport::Failure &failure);
    // The searches research runs for a subject, in order.
    static QStringList queries(ResearchKind kind, const QString &subject);
};
