/*
 * Puts a research question to a provider's own web-search API and turns the reply into text, a
 * list of sources and, for Gemini, a footer of searches. A run asks for consent, builds the
 * provider's request, posts it behind the gate, checks and parses the reply on the work pool, then
 * hands the JSON to the reader for that API. The readers append to one shared answer, which lets
 * Anthropic's paused turns add up to a single text. Failures found here become a
 * NativeResearchError, whose kind picks the sentence shown to the user.
 */
#include "AI/Research/NativeResearch.h"

#include "AI/Backends/HTTPChatSession.h"
#include "AI/Links/LinkWriting.h"
#include "AI/Recording/RecordingFutures.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"
#include "Platform/WorkPool.h"

#include <QJsonDocument>
#include <QPromise>

#include <memory>

namespace {

// Only this much of a body is decoded for diagnosis, so classify() cannot see a telling phrase
// that comes later in a long error page.
constexpr qsizetype kDiagnosticBytes = 4000;
constexpr qsizetype kDetailChars = 300;
constexpr qsizetype kNotJsonChars = 200;
// Counts the requests after the first: a run that keeps pausing sends four in all.
constexpr int kMostContinuations = 3;
constexpr int kMostFooterSearches = 4;

// True for "12", false for "3 ways", for an empty text and for digits that overflow 64 bits.
bool isWholeNumber(const QString &text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// Appends without clearing, since run() calls it once per turn with the same answer and the same
// toolError. Text blocks are joined exactly as they come, with no separator added.
void readAnthropic(const QJsonObject &reply, NativeResearch::Answer &into, std::optional<QString> &toolError)
{
    for (const QJsonValue &value : reply.value(QLatin1String("content")).toArray()) {
        const QJsonObject block = value.toObject();
        const QString type = block.value(QLatin1String("type")).toString();
        if (type == QLatin1String("text")) {
            into.text += block.value(QLatin1String("text")).toString();
            for (const QJsonValue &c : block.value(QLatin1String("citations")).toArray())
                NativeResearch::add(into.sources, c.toObject().value(QLatin1String("title")),
                                    c.toObject().value(QLatin1String("url")));
        } else if (type == QLatin1String("web_search_tool_result")) {
            // A search's outcome arrives inside a reply of status 200: an array holds the results,
            // an object holds an error. The shape of `content` is thus the only sign here that a
            // search failed.
            const QJsonValue content = block.value(QLatin1String("content"));
            if (content.isArray()) {
                for (const QJsonValue &r : content.toArray())
                    NativeResearch::add(into.sources, r.toObject().value(QLatin1String("title")),
                                        r.toObject().value(QLatin1String("url")));
            } else if (content.isObject()) {
                const QJsonValue code = content.toObject().value(QLatin1String("error_code"));
                // The last failed search decides the code, and a later search that works does not
                // clear it. That does no harm to a good answer, because run() looks at the code
                // only when no text came.
                toolError = code.isString() ? std::optional(code.toString()) : std::nullopt;
            }
        }
    }
}

// Serves both OpenAI and xAI, whose replies share this shape. Sources can come from three places:
// a message's annotations, a search call's own list and the reply's top-level citations. add()
// drops repeated addresses, so whichever place is read first settles the title and the position.
void readResponses(const QJsonObject &reply, NativeResearch::Answer &into)
{
    for (const QJsonValue &value : reply.value(QLatin1String("output")).toArray()) {
        const QJsonObject item = value.toObject();
        const QString type = item.value(QLatin1String("type")).toString();
        if (type == QLatin1String("message")) {
            for (const QJsonValue &p : item.value(QLatin1String("content")).toArray()) {
                const QJsonObject part = p.toObject();
                if (part.value(QLatin1String("type")).toString() != QLatin1String("output_text"))
                    continue;
                into.text += part.value(QLatin1String("text")).toString();
                for (const QJsonValue &a : part.value(QLatin1String("annotations")).toArray()) {
                    const QJsonObject note = a.toObject();
                    if (note.value(QLatin1String("type")).toString() != QLatin1String("url_citation"))
                        continue;
                    // A title that is just a number, such as "3", tells the reader nothing about
                    // the page. It is passed on as no title, and add() then shows the address's
                    // host instead.
                    const QJsonValue title = note.value(QLatin1String("title"));
                    NativeResearch::add(into.sources, isWholeNumber(title.toString()) ? QJsonValue() : title,
                                        note.value(QLatin1String("url")));
                }
            }
        } else if (type == QLatin1String("web_search_call")) {
            const QJsonObject action = item.value(QLatin1String("action")).toObject();
            for (const QJsonValue &s : action.value(QLatin1String("sources")).toArray())
                NativeResearch::add(into.sources, s.toObject().value(QLatin1String("title")),
                                    s.toObject().value(QLatin1String("url")));
        }
    }
    // These are bare addresses without titles. Reading them last keeps a titled entry for the same
    // address from being replaced by one that shows only its host.
    for (const QJsonValue &url : reply.value(QLatin1String("citations")).toArray())
        NativeResearch::add(into.sources, QJsonValue(), url);
}

void readGemini(const QJsonObject &reply, NativeResearch::Answer &into)
{
    // Only the first candidate is read. A reply with none leaves the answer empty rather than
    // failing.
    const QJsonArray candidates = reply.value(QLatin1String("candidates")).toArray();
    if (candidates.isEmpty())
        return;
    const QJsonObject candidate = candidates.first().toObject();
    for (const QJsonValue &part : candidate.value(QLatin1String("content")).toObject().value(QLatin1String("parts")).toArray())
        into.text += part.toObject().value(QLatin1String("text")).toString();
    const QJsonObject grounding = candidate.value(QLatin1String("groundingMetadata")).toObject();
    for (const QJsonValue &chunk : grounding.value(QLatin1String("groundingChunks")).toArray()) {
        const QJsonValue web = chunk.toObject().value(QLatin1String("web"));
        if (web.isObject())
            NativeResearch::add(into.sources, web.toObject().value(QLatin1String("title")),
                                web.toObject().value(QLatin1String("uri")));
    }
    into.footer = NativeResearch::geminiFooter(grounding.value(QLatin1String("webSearchQueries")));
}

void readChatWithTool(const QJsonObject &reply, NativeResearch::Answer &into)
{
    // Each step yields an empty value when its key or element is absent, and at(0) on an empty
    // array gives an undefined value, so a reply without choices adds no text and no sources.
    const QJsonObject message =
        reply.value(QLatin1String("choices")).toArray().at(0).toObject().value(QLatin1String("message")).toObject();
    into.text += message.value(QLatin1String("content")).toString();
    for (const QJsonValue &a : message.value(QLatin1String("annotations")).toArray()) {
        const QJsonObject note = a.toObject();
        const QJsonValue citation = note.value(QLatin1String("url_citation"));
        // The title and address may sit in a nested "url_citation" object or directly on the
        // annotation; both forms are accepted.
        const QJsonObject from = citation.isObject() ? citation.toObject() : note;
        NativeResearch::add(into.sources, from.value(QLatin1String("title")), from.value(QLatin1String("url")));
    }
}

// The provider's failed reply as an error, or the whole reply as the JSON object it must be.
QJsonObject replyObject(const HTTPResponse &response)
{
    // Decoded before the checks because both the error classification and the "not JSON" detail
    // quote it. The cut is made in bytes, so a character split at the end may decode as a
    // replacement mark.
    const QString text = QString::fromUtf8(response.body.left(kDiagnosticBytes));
    // Anything but exactly 200 counts as a failure, other 2xx statuses included.
    if (response.status != 200)
        throw NativeResearch::classify(response.status, text);
    // Checked before parsing, so an oversized body costs no parse; the detail gives its size
    // instead of its text.
    if (response.body.size() > ResearchRequests::jsonLimit)
        throw NativeResearchError(NativeResearchError::Kind::other,
                                  QStringLiteral("not JSON: a reply of %1 bytes").arg(response.body.size()));
    // A parse error gives a null document and a top-level array gives a non-object; both end in
    // the same error below.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject())
        throw NativeResearchError(NativeResearchError::Kind::other, QStringLiteral("not JSON: ") + text.left(kNotJsonChars));
    return document.object();
}

QJsonObject userMessage(const QString &prompt)
{
    return {{"role", "user"}, {"content", prompt}};
}

} // namespace

// Every kind shares this one general sentence. The kind is kept apart so that plain() can say what
// to do about it, and the detail carries the technical part.
NativeResearchError::NativeResearchError(Kind kind, QString detail)
    : VeltError(QStringLiteral("The research didn't finish."), std::move(detail)), m_kind(kind)
{
}

// `name` is put into the sentences as it is, so it must be the name the user knows the provider
// by.
QString NativeResearchError::plain(const QString &name) const
{
    switch (m_kind) {
    case Kind::rejected:
        return name + QStringLiteral(" didn't accept your key. Connect it again.");
    case Kind::limit:
        return QStringLiteral("You've reached ") + name +
               QStringLiteral("'s limit for now. Wait a minute and try again (daily limits reset overnight).");
    case Kind::billing:
        return name + QStringLiteral(" says your account has no credit for research yet. Add credit on ") + name +
               QStringLiteral("'s website, then try again.");
    case Kind::unsupported:
        return name + QStringLiteral(" can't search the web with this model. Change AI to research.");
    case Kind::searchFailed:
        return name + QStringLiteral(" couldn't search the web just now. Try again in a minute.");
    case Kind::offline:
        return QStringLiteral("You seem to be offline, so Velt can't research this. Connect to the internet and try again.");
    case Kind::noFreeSearch:
        return name + QStringLiteral("'s free allowance doesn't include web search with this model. Change AI to "
                                     "research, or turn on billing on ") +
               name + QStringLiteral("'s website.");
    // Leaves the switch for the general sentence below. With no default label, a compiler that
    // warns about unhandled enumerators can point out a newly added kind.
    case Kind::other:
        break;
    }
    return name + QStringLiteral(" couldn't finish the research just now. Try again in a minute.");
}

// Builds the request without sending it and returns nothing when no usable address comes out. Only
// the Anthropic case reads `conversation`; a conversation that isn't empty replaces `prompt`
// there, so it must itself begin with the prompt's message, as run() sees to.
std::optional<HTTPRequest> NativeResearch::request(const QString &system, const QString &prompt,
                                                   const QJsonArray &conversation) const
{
    HTTPRequest request;
    request.method = "POST";
    request.timeout = ResearchRequests::providerLimit;
    request.headers = {{"Content-Type", "application/json"}};
    const QByteArray bearer = "Bearer " + key.toUtf8();
    QJsonObject body;
    switch (api) {
    case NativeSearchAPI::anthropic:
        request.url = ResearchHosts::under(hosts.anthropic, QStringLiteral("/v1/messages"));
        request.headers += {{"x-api-key", key.toUtf8()}, {"anthropic-version", "2023-06-01"}};
        // The tool's "max_uses" bounds the searches within one request, so each continuation sends
        // the same bound again.
        body = {{"model", model},
                {"max_tokens", 4096},
                {"system", system},
                {"messages", conversation.isEmpty() ? QJsonArray{userMessage(prompt)} : conversation},
                {"tools", QJsonArray{QJsonObject{{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 5}}}}};
        break;
    case NativeSearchAPI::openAIResponses:
        request.url = ResearchHosts::under(hosts.openAI, QStringLiteral("/v1/responses"));
        request.headers += {{"Authorization", bearer}};
        // The "include" entry asks for the addresses each search call consulted, which
        // readResponses() picks up under the call's "action".
        body = {{"model", model},
                {"tools", QJsonArray{QJsonObject{{"type", "web_search"}}}},
                {"instructions", system},
                {"input", prompt},
                {"include", QJsonArray{"web_search_call.action.sources"}}};
        break;
    case NativeSearchAPI::xai:
        request.url = ResearchHosts::under(hosts.xai, QStringLiteral("/v1/responses"));
        request.headers += {{"Authorization", bearer}};
        // The same endpoint path as OpenAI's, but here the system text travels as the first input
        // message instead of as "instructions".
        body = {{"model", model},
                {"tools", QJsonArray{QJsonObject{{"type", "web_search"}}}},
                {"input", QJsonArray{QJsonObject{{"role", "system"}, {"content", system}}, userMessage(prompt)}},
                {"include", QJsonArray{"no_inline_citations"}}};
        break;
    case NativeSearchAPI::gemini:
        // The model is one path segment whatever it holds, so a name like "a/b?c" cannot reach another path.
        request.url = ResearchHosts::under(hosts.gemini, QStringLiteral("/v1beta/models/") +
                                                             QString::fromLatin1(QUrl::toPercentEncoding(model)) +
                                                             QStringLiteral(":generateContent"));
        request.headers += {{"x-goog-api-key", key.toUtf8()}};
        body = {{"system_instruction", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", system}}}}}},
                {"contents", QJsonArray{QJsonObject{{"role", "user"}, {"parts", QJsonArray{QJsonObject{{"text", prompt}}}}}}},
                {"tools", QJsonArray{QJsonObject{{"google_search", QJsonObject()}}}}};
        break;
    case NativeSearchAPI::openRouter: {
        // A host set in `hosts` wins over `baseURL`. All trailing slashes go, so a base ending in
        // "v1//" still gives "v1/chat/completions". Strict parsing makes a malformed base an
        // invalid URL, which the check after the switch turns into no request.
        QString base = hosts.openRouter.isEmpty() ? baseURL : hosts.openRouter.toString();
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        request.url = QUrl(base + QStringLiteral("/chat/completions"), QUrl::StrictMode);
        request.headers += {{"Authorization", bearer}};
        body = {{"model", model},
                {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", system}}, userMessage(prompt)}},
                {"tools", QJsonArray{QJsonObject{{"type", "openrouter:web_search"}}}}};
        break;
    }
    }
    // An empty model matters here only for Gemini, where it is part of the path and would leave
    // "models/:generateContent". The other APIs carry the model in the body, so their address is
    // complete without it.
    if (!request.url.isValid() || request.url.host().isEmpty() || (api == NativeSearchAPI::gemini && model.isEmpty()))
        return std::nullopt;
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

// Adds to `into` rather than replacing it, so a caller wanting a fresh answer passes an empty one.
// Only the Anthropic reader can set `toolError`.
void NativeResearch::read(NativeSearchAPI api, const QJsonObject &reply, Answer &into, std::optional<QString> &toolError)
{
    switch (api) {
    case NativeSearchAPI::anthropic:
        return readAnthropic(reply, into, toolError);
    case NativeSearchAPI::openAIResponses:
    case NativeSearchAPI::xai:
        return readResponses(reply, into);
    case NativeSearchAPI::gemini:
        return readGemini(reply, into);
    case NativeSearchAPI::openRouter:
        return readChatWithTool(reply, into);
    }
}

// The order of the checks decides the outcome, because one reply can match several. Missing credit
// comes first, whatever the status; then the statuses with a clear meaning; then the wording. The
// phrases are looked for in lowercased text, so they must be written in lowercase here.
NativeResearchError NativeResearch::classify(int status, const QString &text)
{
    using Kind = NativeResearchError::Kind;
    const QString lower = TextUnits::lower(text);
    if (HTTPChatSession::noCredit(status, text))
        return NativeResearchError(Kind::billing);
    if (status == 401)
        return NativeResearchError(Kind::rejected);
    // An allowance of zero means that waiting will not help, so it is told apart from a limit that
    // was used up. "limit: 0, model" gives noFreeSearch, while "limit: 20" gives limit, since the
    // zero must follow the colon and blanks directly.
    if (status == 429)
        return NativeResearchError(IcuRegex::contains(lower, QStringLiteral("limit:\\s*0\\b|\"quotavalue\"\\s*:\\s*\"0\""))
                                       ? Kind::noFreeSearch
                                       : Kind::limit);
    // A 403 that mentions "web search" is about the tool rather than the key. It goes on to the
    // word list below, which names that phrase, and ends as unsupported unless the text also
    // speaks of a rate limit.
    if (status == 403 && !lower.contains(QLatin1String("web search")))
        return NativeResearchError(Kind::rejected);
    // Catches limits reported under another status, such as a 503 whose text says "rate limit".
    if (lower.contains(QLatin1String("rate limit")) || lower.contains(QLatin1String("resource_exhausted")))
        return NativeResearchError(Kind::limit);
    // A 404 that says something is missing is taken as a model that cannot be used, and one with
    // an empty body as a passing search failure. Any other 404 falls through to the word list.
    if (status == 404) {
        if (lower.contains(QLatin1String("no longer available")) || lower.contains(QLatin1String("not found")))
            return NativeResearchError(Kind::unsupported);
        if (TextUnits::trimWhitespaceAndLineBreaks(lower).isEmpty())
            return NativeResearchError(Kind::searchFailed);
    }
    // Restricted to these statuses because the words are broad: "tool" also matches "tools", and a
    // 500 that happens to mention one should stay a general failure.
    if (status == 400 || status == 403 || status == 404) {
        for (const char *word : {"web_search", "web search", "google_search", "tool", "grounding", "enable_search", "not supported"})
            if (lower.contains(QLatin1String(word)))
                return NativeResearchError(Kind::unsupported);
    }
    // Quotes the reply in its original case, not the lowercased copy used for matching.
    return NativeResearchError(Kind::other, QStringLiteral("HTTP %1: ").arg(status) + text.left(kDetailChars));
}

// Keeps the sources in the order they were first met. The address must be a string starting with
// lowercase "http"; anything else is dropped silently.
void NativeResearch::add(QList<Source> &sources, const QJsonValue &title, const QJsonValue &url)
{
    if (!url.isString() || !url.toString().startsWith(QLatin1String("http")))
        return;
    // Addresses are compared as exact text, so two that differ only in a trailing slash stay two
    // sources. The first entry keeps its title even if a later one has a better one.
    const QString address = url.toString();
    for (const Source &s : std::as_const(sources))
        if (s.url == address)
            return;
    QString shown = title.toString();
    // A missing title, one that isn't a string and one made only of blanks all end up here. The
    // host stands in for it, or the whole address when no host can be read from it.
    if (TextUnits::trimChars(shown, u" \t").isEmpty()) {
        const QUrl parsed(address);
        shown = parsed.isValid() && !parsed.host().isEmpty() ? parsed.host() : address;
    }
    sources.append({shown, address});
}

std::optional<QString> NativeResearch::geminiFooter(const QJsonValue &queries)
{
    QStringList links;
    for (const QJsonValue &q : queries.toArray()) {
        // Counts links made, not queries seen, so an entry that isn't a string takes no place. Of
        // six string queries the first four are shown.
        if (links.size() == kMostFooterSearches)
            break;
        if (q.isString())
            links.append(QLatin1Char('[') + q.toString() + QStringLiteral("](") + LinkWriting::googleSearch(q.toString()) +
                         QLatin1Char(')'));
    }
    // No footer at all, rather than a heading with nothing after it.
    if (links.isEmpty())
        return std::nullopt;
    return QStringLiteral("_Google searches: ") + links.join(QStringLiteral(" \u00B7 ")) + QLatin1Char('_');
}

// Sends one request and gives back its parsed reply. The gate runs before every request, so each
// of Anthropic's continuations passes it again, unlike the consent, which run() asks for once.
// What the gate throws becomes a failed future, so callers handle errors in one place.
QFuture<QJsonObject> NativeResearch::post(const HTTPRequest &request) const
{
    try {
        if (gate)
            gate();
    } catch (...) {
        return refusedFuture<QJsonObject>(std::current_exception());
    }
    // The continuation takes the future itself, not its value, so that it also runs when sending
    // failed and can translate that failure. Parsing happens on the work pool, away from the
    // caller's thread.
    return requests.send(request, ResearchRequests::providerLimit).then(&workPool(), [](QFuture<HTTPResponse> ended) {
        try {
            return replyObject(ResearchRequests::responseOf(ended));
        } catch (const HTTPTransport::Failure &failed) {
            // Only a failure that means no connection gets its own kind; the others are rethrown
            // unchanged for the caller.
            if (ResearchRequests::offline(failed))
                throw NativeResearchError(NativeResearchError::Kind::offline, failed.details());
            throw;
        }
    });
}

// Consent comes before anything is built or sent, and a refusal thrown there ends the run as a
// failed future. All APIs but Anthropic finish in one request; Anthropic's may take several turns.
QFuture<NativeResearch::Answer> NativeResearch::run(const QString &system, const QString &prompt, bool again) const
{
    try {
        if (consent)
            consent(party, again);
    } catch (...) {
        return refusedFuture<Answer>(std::current_exception());
    }
    // For Anthropic this request is not sent itself but proves that one can be built. Later turns
    // change only the conversation, which has no part in the address, so they can use their
    // request without checking it again.
    const std::optional<HTTPRequest> first = request(system, prompt);
    if (!first)
        return refusedFuture<Answer>(std::make_exception_ptr(
            NativeResearchError(NativeResearchError::Kind::unsupported, QStringLiteral("no request address"))));
    if (api != NativeSearchAPI::anthropic) {
        // Copied so that the work on the pool does not reach back into this object, which may be
        // gone when the reply comes.
        const NativeSearchAPI called = api;
        return post(*first).then(&workPool(), [called](const QJsonObject &reply) {
            Answer answer;
            std::optional<QString> unused;
            read(called, reply, answer, unused);
            return answer;
        });
    }
    // Anthropic's search may pause the turn: the conversation goes back with the reply so far, a few times.
    struct Turns {
        // Shared by all turns of one run, and fulfilled once, by whichever turn turns out to be
        // the last.
        QPromise<Answer> promise;
        Answer answer;
        std::optional<QString> toolError;
        // Starts with the prompt and gains one assistant message for each pause.
        QJsonArray conversation;
        int continuations = 0;
    };
    auto turns = std::make_shared<Turns>();
    turns->promise.start();
    turns->conversation = {userMessage(prompt)};
    // The function refers to itself only through a weak pointer, since a strong one captured
    // inside it would form a cycle and never be freed. It works on a copy of this object, so the
    // caller need not keep the original through the turns.
    auto step = std::make_shared<std::function<void()>>();
    *step = [self = *this, system, prompt, turns, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        const std::optional<HTTPRequest> next = self.request(system, prompt, turns->conversation);
        RecordingFutures::whenEnded(&self.requests, self.post(*next), [turns, weakStep](const QFuture<QJsonObject> &ended) {
            std::exception_ptr error;
            const std::optional<QJsonObject> reply = RecordingFutures::valueOf(ended, error);
            // No value and no error means the request was canceled, and the run is then canceled
            // too. Either way the whole run ends here, and text gathered in earlier turns is not
            // delivered.
            if (!reply) {
                if (error)
                    turns->promise.setException(error);
                else
                    turns->promise.future().cancel();
                // Needed after an exception or a cancellation as well: what waits on the future
                // runs only once the promise is finished.
                turns->promise.finish();
                return;
            }
            read(NativeSearchAPI::anthropic, *reply, turns->answer, turns->toolError);
            // The count goes from 0 to 3 over three pauses. A fourth paused reply fails the second
            // test and is treated as the end, with the text gathered so far as the answer.
            if (reply->value(QLatin1String("stop_reason")).toString() == QLatin1String("pause_turn") &&
                turns->continuations < kMostContinuations) {
                ++turns->continuations;
                // The reply's content goes back just as it came, search blocks included, so the
                // provider can take up the turn where it paused. No new user message is added.
                turns->conversation.append(QJsonObject{{"role", "assistant"}, {"content", reply->value(QLatin1String("content"))}});
                if (const auto again = weakStep.lock())
                    return (*again)();
            }
            // A failed search matters only if no turn brought any text; with text, the answer
            // stands. An empty text without a search error is still delivered, as an empty answer.
            if (TextUnits::trimWhitespaceAndLineBreaks(turns->answer.text).isEmpty() && turns->toolError) {
                const bool tooMany = *turns->toolError == QLatin1String("too_many_requests");
                turns->promise.setException(std::make_exception_ptr(NativeResearchError(
                    tooMany ? NativeResearchError::Kind::limit : NativeResearchError::Kind::searchFailed, *turns->toolError)));
            } else {
                turns->promise.addResult(turns->answer);
            }
            turns->promise.finish();
        });
    };
    // The chain keeps its own step alive until the promise is fulfilled.
    QFuture<Answer> answer = turns->promise.future();
    (*step)();
    // The captured `step` is the strong reference that lets the weak one be locked between
    // replies. Passing the answer through synchronously adds no further change of thread.
    return answer.then(QtFuture::Launch::Sync, [step](const Answer &a) { return a; });
}
