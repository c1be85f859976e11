/*
 * Runs one web search: a query becomes a JSON POST, and the reply becomes a list of results or an
 * error. `search` asks for consent and passes the gate first, sends what `request` built, and
 * continues on the work pool. There a transport failure goes through `failure`, then the status
 * through `statusError`, and only a reply that passes both and the size check reaches `parse`. The
 * static steps share no state, so each works without a search under way. `queries` stands apart
 * and supplies the texts to search for.
 */
#include "AI/Research/WebSearch.h"

#include "AI/Research/ResearchHosts.h"
#include "Advice/TextUnits.h"
#include "Platform/WorkPool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Characters of page text kept per result, so six results carry at most 24,000.
constexpr qsizetype kContentLimit = 4000;
constexpr qsizetype kSubjectLimit = 200;
// Counted in bytes of the raw error reply, before it is decoded.
constexpr qsizetype kDetailBytes = 200;

QString wordingOf(WebSearchError::Kind kind)
{
    switch (kind) {
    case WebSearchError::Kind::noKey:
        return QStringLiteral("No web search key is connected.");
    case WebSearchError::Kind::rejected:
        return QStringLiteral("The web search service didn't accept the key.");
    case WebSearchError::Kind::limit:
        return QStringLiteral("The web search allowance is used up for now.");
    case WebSearchError::Kind::offline:
        return QStringLiteral("The web search service can't be reached.");
    case WebSearchError::Kind::other:
        break;
    }
    return QStringLiteral("The web search didn't answer.");
}

} // namespace

// The sentence follows from the kind alone; a status or transport text goes only into the detail.
WebSearchError::WebSearchError(Kind kind, QString detail) : VeltError(wordingOf(kind), std::move(detail)), m_kind(kind) {}

HTTPRequest WebSearch::request(const QUrl &host, const QString &key, const Query &query)
{
    HTTPRequest request;
    request.url = ResearchHosts::under(host, QStringLiteral("/search"));
    request.method = "POST";
    request.timeout = ResearchRequests::searchLimit;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + key.toUtf8()}};
    // Full page text is requested only for a plain search. The test on `domains` is whether a list
    // is set, so even an empty list turns the page text off.
    QJsonObject body{{"query", query.text},
                     {"max_results", query.count},
                     {"search_depth", "basic"},
                     {"include_raw_content", !query.news && !query.domains},
                     {"include_answer", false}};
    if (query.news) {
        body["topic"] = QStringLiteral("news");
        body["time_range"] = QStringLiteral("year");
    }
    // An empty list is sent as an empty array, while an unset one leaves the field out.
    if (query.domains)
        body["include_domains"] = QJsonArray::fromStringList(*query.domains);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

QList<WebResult> WebSearch::parse(const QByteArray &body)
{
    QList<WebResult> results;
    // Each step yields an empty value when the one before it fails, so broken JSON or a missing
    // "results" ends as an empty list without an error.
    const QJsonArray entries = QJsonDocument::fromJson(body).object().value(QLatin1String("results")).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QJsonValue url = entry.value(QLatin1String("url"));
        if (!url.isString())
            continue;
        WebResult result;
        result.url = url.toString();
        const QJsonValue title = entry.value(QLatin1String("title"));
        result.title = title.isString() ? title.toString() : result.url;
        // The names cross over here: the service's "content" is our snippet, and its "raw_content"
        // becomes our `content`.
        result.snippet = entry.value(QLatin1String("content")).toString();
        // A null or absent text leaves `content` unset, which stays distinct from a page whose
        // text is empty.
        if (const QJsonValue raw = entry.value(QLatin1String("raw_content")); raw.isString())
            result.content = TextUnits::left(raw.toString(), kContentLimit);
        if (const QJsonValue published = entry.value(QLatin1String("published_date")); published.isString())
            result.published = published.toString();
        results.append(result);
    }
    return results;
}

std::optional<WebSearchError> WebSearch::statusError(int status, const QByteArray &body)
{
    switch (status) {
    case 200:
        return std::nullopt;
    case 401:
    case 403:
        return WebSearchError(WebSearchError::Kind::rejected);
    // These four share one kind, so callers can't tell them apart; no detail is kept either.
    case 402:
    case 429:
    case 432:
    case 433:
        return WebSearchError(WebSearchError::Kind::limit);
    default:
        // Any status not named above lands here, other 2xx codes included. A 500 gives "HTTP 500:
        // " and the start of the reply.
        return WebSearchError(WebSearchError::Kind::other, QStringLiteral("HTTP %1: ").arg(status) +
                                                              QString::fromUtf8(body.left(kDetailBytes)));
    }
}

std::optional<WebSearchError> WebSearch::failure(const HTTPTransport::Failure &failure)
{
    // Tested before the offline check, so a timeout is reported as `other` whatever that check
    // would say of it.
    if (failure.kind() == HTTPTransport::Failure::Kind::timedOut)
        return WebSearchError(WebSearchError::Kind::other, QStringLiteral("timed out"));
    if (ResearchRequests::offline(failure))
        return WebSearchError(WebSearchError::Kind::offline, failure.details());
    // None means the failure has no wording here, and `search` passes the original on.
    return std::nullopt;
}

QStringList WebSearch::queries(ResearchKind kind, const QString &subject)
{
    // The subject is cut before the extra words are added, so they survive a long passage: 300
    // characters become 200 plus " news".
    const QString s = TextUnits::left(TextUnits::trimWhitespaceAndLineBreaks(subject), kSubjectLimit);
    switch (kind) {
    case ResearchKind::company:
        return {s + QStringLiteral(" company"), s + QStringLiteral(" news")};
    case ResearchKind::person:
        return {s + QStringLiteral(" professional profile"), s + QStringLiteral(" news")};
    case ResearchKind::topic:
        return {s, s + QStringLiteral(" explained")};
    case ResearchKind::competitor:
        return {s + QStringLiteral(" company products"), s + QStringLiteral(" pricing")};
    // A claim or a place is searched for as it stands, with a single query.
    case ResearchKind::claim:
    case ResearchKind::place:
        break;
    }
    return {s};
}

QFuture<QList<WebResult>> WebSearch::search(const Query &query, bool keyTest, bool again) const
{
    try {
        // A key test skips the consent question but still passes the gate. Both refuse by
        // throwing, and the catch turns that into a failed future, so callers handle one kind of
        // failure. Nothing has been sent at that point.
        if (!keyTest && consent)
            consent(ConsentParty::webSearch(), again);
        if (gate)
            gate();
    } catch (...) {
        return refusedFuture<QList<WebResult>>(std::current_exception());
    }
    // The continuation captures nothing, so it doesn't need this WebSearch to live until the reply
    // arrives.
    return requests.send(request(host, key, query), ResearchRequests::searchLimit)
        .then(&workPool(), [](QFuture<HTTPResponse> ended) {
            HTTPResponse response;
            try {
                response = ResearchRequests::responseOf(ended);
            } catch (const HTTPTransport::Failure &failed) {
                if (std::optional<WebSearchError> mapped = failure(failed))
                    throw *mapped;
                // A bare throw keeps the original exception and its type for the caller.
                throw;
            }
            // The status comes before the size, so an oversized error reply is still reported by
            // its status.
            if (std::optional<WebSearchError> error = statusError(response.status, response.body))
                throw *error;
            // Checked before parsing, so an oversized reply isn't built into a JSON document. A
            // reply of exactly the limit passes.
            if (response.body.size() > ResearchRequests::jsonLimit)
                throw WebSearchError(WebSearchError::Kind::other, QStringLiteral("a reply of %1 bytes").arg(response.body.size()));
            return parse(response.body);
        });
}
