/*
 * Handles the steps for connecting a service by its name, web address and model. Each step checks
 * what the controller holds, then either fails with a sentence or advances. The address is
 * repaired before it is stored, and `fetchModels` builds the model list's address from it, using
 * the pending key. The reply passes through `modelIDs` to `modelsRead`, which ignores it if the
 * controller's generation has changed. Changes to the shown state are announced through the
 * controller's `customChanged`.
 */
#include "AI/Setup/CustomEndpointSteps.h"

#include "AI/Backends/AIProvider.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/KeyRoute.h"
#include "AI/Setup/SetupHosts.h"
#include "AI/Setup/SetupReply.h"
#include "Net/HTTPTransport.h"
#include "Platform/OffThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

constexpr std::chrono::milliseconds kModelListTimeout{20000};
const QString kSearchPage = QStringLiteral("https://duckduckgo.com/?q=");

QString trimmedOfBlanks(const QString &text)
{
    // Removes only spaces and tabs at the ends, whereas `trimmed()` would also take line breaks.
    static const QRegularExpression blanks(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    return QString(text).remove(blanks);
}

// Characters that tend to surround an address copied out of text or code.
bool isAddressEdge(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'`' || c == u' ';
}

// Not a model that answers a chat: embeddings, speech, pictures and rankers share the list.
bool isChatModel(const QString &id)
{
    // Matches anywhere in the name, whatever the case: "text-embedding-3-small" is dropped because
    // of "embed".
    const QString lower = id.toLower();
    for (const char *word : {"embed", "whisper", "tts", "dall-e", "image", "moderation", "audio", "transcribe",
                             "rerank", "vision-only"})
        if (lower.contains(QLatin1String(word)))
            return false;
    return true;
}

// The order of the ids decides, not the order of the words: "alpha-base", "beta-mini",
// "gamma-chat" gives "beta-mini". If none matches, the first id is taken, so the list must not be
// empty.
QString proposedModel(const QStringList &ids)
{
    for (const QString &id : ids) {
        const QString lower = id.toLower();
        for (const char *word : {"chat", "instruct", "turbo", "flash", "mini"})
            if (lower.contains(QLatin1String(word)))
                return id;
    }
    return ids.first();
}

} // namespace

void CustomEndpointSteps::restart()
{
    m_addressFixes.clear();
    m_availableModels.clear();
    m_modelListProblem.reset();
    Q_EMIT m_setup.customChanged();
}

void CustomEndpointSteps::nameEntered()
{
    const QString name = m_setup.customName().trimmed();
    if (name.isEmpty())
        return m_setup.fail(QStringLiteral("Type the name of the AI you use, such as “Perplexity”."));
    const std::optional<SetupOptionID> known = m_setup.knownProvider(name);
    if (!known)
        return m_setup.advance();
    m_setup.note(QStringLiteral("recognised “") + name + QStringLiteral("” as ") + toRaw(*known));
    // A recognised name leaves the custom steps for that provider's own. The notice follows the
    // switch, so it stands over the new steps.
    m_setup.choose(*known);
    m_setup.setNotice(QStringLiteral("Velt knows ") + KeyFormats::names({*known}) +
                      QStringLiteral(", so these are its steps."));
}

void CustomEndpointSteps::addressEntered()
{
    const std::optional<FixedAddress> fixed = fixAddress(m_setup.customBaseURL());
    if (!fixed)
        return m_setup.fail(QStringLiteral("That doesn't look like a web address. It looks like "
                                           "https://api.example.com/v1 — find it in the service's documentation "
                                           "under “API” or “base URL”."));
    // The repaired address replaces the typed one, so the model list is requested from the
    // corrected form.
    m_setup.m_customBaseURL = fixed->address;
    m_addressFixes = fixed->fixes;
    Q_EMIT m_setup.customChanged();
    if (!fixed->fixes.isEmpty())
        m_setup.note(QStringLiteral("address fixed: ") + fixed->fixes.join(QStringLiteral(", ")));
    m_setup.advance();
}

void CustomEndpointSteps::modelChosen()
{
    if (trimmedOfBlanks(m_setup.customModel()).isEmpty())
        return m_setup.fail(QStringLiteral("Pick a model from the list, or type one from the service's documentation."));
    m_setup.advance();
}

void CustomEndpointSteps::fetchModels()
{
    const std::optional<QString> key = m_setup.m_pendingKey;
    const QUrl url = SetupHosts::under(m_setup.customBaseURL().trimmed(), QStringLiteral("models"));
    // Without a key, a usable address or a network service nothing is sent, and the list already
    // shown stays.
    if (!key || !url.isValid() || !m_setup.m_services.http)
        return;
    HTTPRequest request;
    request.url = url;
    request.timeout = kModelListTimeout;
    request.headers = {{"Authorization", "Bearer " + key->toUtf8()}};
    // Anthropic's own address wants its key in its own header as well.
    if (url.host() == QUrl(OpenAIPreset::named(QStringLiteral("claude")).baseURL).host())
        request.headers += {{"x-api-key", key->toUtf8()}, {"anthropic-version", "2023-06-01"}};
    // Cleared and announced before sending, so models from an earlier address aren't shown during
    // the wait.
    m_loadingModels = true;
    m_availableModels.clear();
    m_modelListProblem.reset();
    Q_EMIT m_setup.customChanged();
    const int generation = m_setup.generation();
    OffThread::then(&m_setup, SetupReply::of(m_setup.m_services.http->send(request)),
                    [this, generation](SetupReply reply) {
                        // Each outcome ends in `modelsRead`: no response, a status other than 200,
                        // or a body to read. A 200 reply with no usable models carries no problem
                        // and is reported there as an empty list.
                        if (!reply.response)
                            return modelsRead(generation, {},
                                              KeyRoute::networkWords(reply.error, QStringLiteral("the service")));
                        if (reply.response->status != 200)
                            return modelsRead(generation, {},
                                              QStringLiteral("the service answered HTTP ") +
                                                  QString::number(reply.response->status));
                        modelsRead(generation, modelIDs(reply.response->body), std::nullopt);
                    });
}

void CustomEndpointSteps::modelsRead(int generation, const QStringList &ids, const std::optional<QString> &problem)
{
    // A late reply changes nothing, not even the loading flag, which may belong to a newer
    // request.
    if (generation != m_setup.generation())
        return;
    m_loadingModels = false;
    m_availableModels = ids;
    // A model that is in the list is kept; otherwise one is proposed. With an empty list a typed
    // name survives.
    if (!ids.isEmpty() && !ids.contains(m_setup.customModel()))
        m_setup.m_customModel = proposedModel(ids);
    if (ids.isEmpty())
        m_modelListProblem = QStringLiteral("Velt couldn't get the list of models (") +
            problem.value_or(QStringLiteral("the list was empty")) +
            QStringLiteral("). Type a model name from the service's documentation.");
    Q_EMIT m_setup.customChanged();
    m_setup.note(QStringLiteral("model list: ") + QString::number(ids.size()) + QStringLiteral(" models"));
}

void CustomEndpointSteps::searchForKeyPage()
{
    const QString query = trimmedOfBlanks(m_setup.customName()) + QStringLiteral(" API key");
    // The query is encoded because strict parsing refuses raw spaces, and an "&" in the name would
    // end the search text: "Foo & Co" becomes "Foo%20%26%20Co".
    const QUrl url(kSearchPage + QString::fromUtf8(QUrl::toPercentEncoding(query)), QUrl::StrictMode);
    if (url.isValid() && m_setup.m_services.open)
        m_setup.m_services.open(url);
}

std::optional<CustomEndpointSteps::FixedAddress> CustomEndpointSteps::fixAddress(const QString &typed)
{
    QString text = typed.trimmed();
    qsizetype start = 0, end = text.size();
    while (start < end && isAddressEdge(text[start]))
        ++start;
    while (end > start && isAddressEdge(text[end - 1]))
        --end;
    text = text.mid(start, end - start);
    if (text.isEmpty() || text.contains(u' ') || text.contains(u'\t'))
        return std::nullopt;
    QStringList fixes;
    const QString lower = text.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) {
        // An address on this computer gets http, and the switch to https further down leaves it
        // so.
        const bool local = lower.startsWith(QLatin1String("localhost")) || lower.startsWith(QLatin1String("127.0.0.1"));
        const QString scheme = local ? QStringLiteral("http") : QStringLiteral("https");
        text = scheme + QStringLiteral("://") + text;
        fixes.append(QStringLiteral("added ") + scheme + QStringLiteral("://"));
    }
    QUrl url(text, QUrl::StrictMode);
    const QString host = url.host();
    // A host needs a dot unless it is "localhost", so a plain word such as "perplexity" is refused
    // even after a scheme was added.
    if (!url.isValid() || host.isEmpty() || (!host.contains(u'.') && host != QLatin1String("localhost")))
        return std::nullopt;
    // The key travels in a header to this address, and https encrypts it on the way; only the two
    // local hosts keep http.
    if (url.scheme() == QLatin1String("http") && host != QLatin1String("localhost") &&
        host != QLatin1String("127.0.0.1")) {
        url.setScheme(QStringLiteral("https"));
        fixes.append(QStringLiteral("switched to https"));
    }
    // Query and fragment are dropped without being listed as a fix, because endpoint paths are
    // appended to this base.
    url.setQuery(QString());
    url.setFragment(QString());
    QString path = url.path();
    // Repeats until a round removes nothing, since one cut can expose another: "/v1/models/chat"
    // loses "/chat" in the first round and "/models" in the second. "/chat/completions" stands
    // before its shorter endings, so it is removed and noted as one piece.
    for (bool cut = true; cut;) {
        const qsizetype before = path.size();
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        for (const char *suffix : {"/chat/completions", "/completions", "/models", "/chat", "/responses", "/embeddings"}) {
            const QLatin1String ending(suffix);
            if (path.toLower().endsWith(ending)) {
                path.chop(ending.size());
                fixes.append(QStringLiteral("removed ") + ending);
            }
        }
        cut = path.size() != before;
    }
    if (path.isEmpty()) {
        path = QStringLiteral("/v1");
        fixes.append(QStringLiteral("added /v1, which most services use"));
    }
    url.setPath(path);
    if (!url.isValid())
        return std::nullopt;
    return FixedAddress{url.toString(), fixes};
}

QStringList CustomEndpointSteps::modelIDs(const QByteArray &reply)
{
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QJsonValue data = object.value(QStringLiteral("data"));
    const QJsonValue models = object.value(QStringLiteral("models"));
    // Accepts either list shape; a "data" array wins over "models", and with neither the result is
    // empty.
    const QJsonArray items = data.isArray() ? data.toArray() : models.isArray() ? models.toArray() : QJsonArray();
    QSet<QString> seen;
    QStringList ids;
    ids.reserve(items.size());
    for (const QJsonValue &item : items) {
        const QJsonObject entry = item.toObject();
        // "name" is read only when "id" is absent. An "id" that isn't text skips the entry, as
        // does an item that isn't an object.
        const QJsonValue id = entry.contains(QStringLiteral("id")) ? entry.value(QStringLiteral("id"))
                                                                   : entry.value(QStringLiteral("name"));
        if (!id.isString())
            continue;
        const QString text = id.toString();
        if (isChatModel(text) && !seen.contains(text)) {
            seen.insert(text);
            ids.append(text);
        }
    }
    // Sorting puts capitals before small letters, and this order also decides which model
    // `proposedModel` finds first.
    std::sort(ids.begin(), ids.end());
    return ids;
}
