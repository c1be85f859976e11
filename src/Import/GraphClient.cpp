/*
 * Fetches OneNote notebooks, section groups, sections and pages from Microsoft Graph as plain
 * values. The listing calls build a path and pass it through items() and list() to get(), while
 * content() calls get() directly. get() resolves the address, waits its turn, adds the token where
 * it belongs, and then returns, retries or throws by the reply's status. Threads share the last
 * request's time, the recorded waits and the request count under one lock, which is released
 * before any wait or send. The public settings have no guard of their own, so they must be set
 * before calls begin on other threads.
 */
#include "Import/GraphClient.h"

#include "Import/OneNoteHTMLConverter.h"
#include "Import/Redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <cmath>

namespace {

const QString kSelect = QStringLiteral("$select=id,displayName,createdDateTime,lastModifiedDateTime");

// The table is asked before the ranges: 404 gives "not found", while 418, which it lacks, falls to
// "client error". A status outside both, such as 600, is "unknown".
QString reasonPhrase(int status)
{
    static const QHash<int, QString> phrases = {
        {400, QStringLiteral("bad request")},         {401, QStringLiteral("unauthorized")},
        {403, QStringLiteral("forbidden")},           {404, QStringLiteral("not found")},
        {405, QStringLiteral("method not allowed")},  {408, QStringLiteral("request timed out")},
        {409, QStringLiteral("conflict")},            {410, QStringLiteral("no longer exists")},
        {413, QStringLiteral("request too large")},   {429, QStringLiteral("too many requests")},
        {500, QStringLiteral("internal server error")}, {501, QStringLiteral("unimplemented")},
        {502, QStringLiteral("bad gateway")},         {503, QStringLiteral("service unavailable")},
        {504, QStringLiteral("gateway timed out")},
    };
    if (const auto found = phrases.constFind(status); found != phrases.constEnd())
        return *found;
    if (status >= 300 && status < 400)
        return QStringLiteral("redirected");
    if (status >= 400 && status < 500)
        return QStringLiteral("client error");
    if (status >= 500 && status < 600)
        return QStringLiteral("server error");
    return QStringLiteral("unknown");
}

// Status 0 leaves the message bare, since there is no reply to number. An empty code drops out
// together with its comma, so a 404 without one reads "not found (HTTP 404)".
QString describe(int status, const QString &code, const QString &message)
{
    if (status == 0)
        return message;
    return message + QStringLiteral(" (HTTP ") + QString::number(status) + (code.isEmpty() ? QString() : QStringLiteral(", ") + code) +
           u')';
}

GraphError badAddress(const QString &what)
{
    return GraphError(0, QString(), QStringLiteral("Microsoft Graph gave ") + what + QStringLiteral(" that is not a valid address."));
}

} // namespace

// The base class is initialised first, so describe() still sees the whole code and message before
// the members move them away.
GraphError::GraphError(int status, QString code, QString message)
    : VeltError(describe(status, code, message)), m_status(status), m_code(std::move(code)), m_message(std::move(message))
{
}

// Judged by wording in any letter case, from the message and the code together. The space between
// them keeps a word from forming across the join. The two numeric codes must match whole, so a
// longer code that merely contains one doesn't count.
bool GraphError::looksPasswordProtected() const
{
    const QString text = (m_message + u' ' + m_code).toLower();
    return text.contains(u"password") || text.contains(u"protected") || m_code == u"10008" || m_code == u"20115";
}

// No slash at the end: address() joins this text directly with paths that begin with one.
QUrl GraphClient::defaultBase() { return QUrl(QStringLiteral("https://graph.microsoft.com/v1.0")); }

GraphClient::GraphClient(GraphAuth &auth, HTTPTransport &transport, QUrl base, StopSignal stop)
    : m_auth(auth), m_transport(transport), m_base(std::move(base)), m_stop(std::move(stop))
{
    // The lambda holds its own copy of the signal rather than `this`, so a copied sleeper doesn't
    // depend on the client's lifetime.
    sleeper = [s = m_stop](double seconds) { s.sleep(seconds); };
    now = [] { return QDateTime::currentDateTimeUtc(); };
}

QList<double> GraphClient::waits() const
{
    QMutexLocker locker(&m_lock);
    return m_waits;
}

int GraphClient::requestCount() const
{
    QMutexLocker locker(&m_lock);
    return m_requestCount;
}

// Reserves a start time under the lock and sleeps after releasing it, so waiting threads queue up
// at the set distance instead of all waking together. `now` runs while the lock is held and must
// not call waits() or requestCount(), which take the same lock.
void GraphClient::pace()
{
    double wait = 0;
    {
        QMutexLocker locker(&m_lock);
        const QDateTime t = now();
        if (m_lastRequest)
            wait = std::max(0.0, minimumInterval - double(m_lastRequest->msecsTo(t)) / 1000.0);
        // Stores when this request will start, not when it asked. With 0.35 s between requests,
        // the last at 1000 ms and two callers at 1100 ms, the first waits 0.25 s and books 1350;
        // the second then sees -250 ms elapsed, waits 0.6 s and books 1700.
        m_lastRequest = t.addMSecs(qint64(std::llround(wait * 1000.0)));
    }
    if (wait > 0)
        sleeper(wait);
}

// The wait is recorded before it begins, so one cut short by an exception still appears in
// waits(). Pacing waits are not recorded.
void GraphClient::backOff(double seconds)
{
    {
        QMutexLocker locker(&m_lock);
        m_waits.append(seconds);
    }
    sleeper(seconds);
}

QUrl GraphClient::address(const QString &path) const
{
    const QString text = path.startsWith(QLatin1String("http")) ? path : m_base.toString() + path;
    // Strict parsing refuses malformed text instead of repairing it, so a bad id or link fails
    // here, before anything is sent.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        throw badAddress(QStringLiteral("an address"));
    return url;
}

bool GraphClient::carriesToken(const QUrl &url) const
{
    // A port left out counts as the scheme's own: an https address with 443 written out matches a
    // base without a port, while one with 8443 doesn't and goes without the token.
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    return url.scheme() == m_base.scheme() && url.host().toLower() == m_base.host().toLower() &&
           url.port(defaultPort) == m_base.port(m_base.scheme() == u"https" ? 443 : 80);
}

// Loops until a 2xx reply returns or a refusal throws. Server errors and the one token refresh
// share `attempt`; throttling has its own count, so long throttling doesn't use up the tries meant
// for server errors.
HTTPResponse GraphClient::get(const QString &path, const std::optional<QByteArray> &accept)
{
    const QUrl url = address(path);
    int attempt = 1;
    int throttles = 0;
    bool refreshed = false;
    for (;;) {
        m_stop.check();
        pace();
        HTTPRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(60);
        // The token is asked for again on each turn, because a back-off can outlast the old one
        // and a forced refresh replaces it.
        if (carriesToken(url))
            request.headers.append({"Authorization", "Bearer " + m_auth.accessToken(false, m_stop).toUtf8()});
        if (accept)
            request.headers.append({"Accept", *accept});
        {
            QMutexLocker locker(&m_lock);
            ++m_requestCount;
        }
        const HTTPResponse reply = m_stop.await(m_transport.send(request));
        const int status = reply.status;
        if (status >= 200 && status <= 299)
            return reply;
        if (status == 500 || status == 502 || status == 503 || status == 504) {
            if (attempt < maxAttempts) {
                // Without a usable Retry-After the wait doubles: with 6 attempts it is 2, 4, 8, 16
                // and 32 seconds, and the sixth server error is thrown. The 60-second cap applies
                // only to this fallback, not to a time Graph names.
                const double wait = retryAfter(reply, now()).value_or(std::min(60.0, std::pow(2.0, attempt)));
                backOff(wait);
                ++attempt;
                continue;
            }
        } else if (status == 429) {
            const int n = throttles + 1;
            if (n <= maxThrottleRetries) {
                // The fallback runs 2, 4, 8 and so on to 64, then stays at 120, since 128 exceeds
                // maxThrottleWait. A longer Retry-After is followed in full.
                const double wait = retryAfter(reply, now()).value_or(std::min(maxThrottleWait, std::pow(2.0, n)));
                backOff(wait);
                throttles = n;
                continue;
            }
        } else if (status == 401 && !refreshed) {
            // The returned token is dropped because the next turn asks for it again. `refreshed`
            // makes a second 401 fall through to the throw below, so a lasting refusal can't loop.
            m_auth.accessToken(true, m_stop);
            refreshed = true;
            ++attempt;
            continue;
        }
        const GraphError refused = error(reply);
        // Built anew instead of edited, so that the sentence is composed from the redacted message
        // too.
        throw GraphError(refused.status(), refused.code(), redactSecrets(refused.message(), m_auth.secrets()));
    }
}

// Gathers the entries of every part before returning; a failure on a later part throws away what
// was read. A body that isn't a JSON object counts as a part with no entries and no next link.
QList<QJsonObject> GraphClient::list(const QString &path)
{
    QList<QJsonObject> result;
    QSet<QString> read;
    QString next = path;
    for (;;) {
        read.insert(address(next).toString());
        const HTTPResponse reply = get(next);
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
        const QJsonObject page = doc.isObject() ? doc.object() : QJsonObject();
        const QJsonValue value = page.value(QStringLiteral("value"));
        if (value.isArray())
            for (const QJsonValue &entry : value.toArray())
                if (entry.isObject())
                    result.append(entry.toObject());
        const QJsonValue link = page.value(QStringLiteral("@odata.nextLink"));
        if (!link.isString())
            return result;
        next = link.toString();
        // A next link is a whole address; anything else would be taken below the base.
        if (!next.startsWith(QLatin1String("http")))
            throw badAddress(QStringLiteral("a next link"));
        // Compared as parsed addresses, the same form as the inserts above. If part A leads to B
        // and B back to A, this stops before A is requested again; without it the loop would never
        // end.
        if (read.contains(address(next).toString()))
            throw GraphError(0, QString(),
                             QStringLiteral("Microsoft Graph's list led back to a part it had already sent, so reading it was stopped."));
    }
}

QList<ONItem> GraphClient::items(const QString &path, const QString &nameKey)
{
    QList<ONItem> out;
    for (const QJsonObject &object : list(path))
        out.append(item(object, nameKey));
    return out;
}

QList<ONItem> GraphClient::notebooks()
{
    return items(QStringLiteral("/me/onenote/notebooks?") + kSelect + QStringLiteral("&$orderby=displayName"),
                 QStringLiteral("displayName"));
}

QList<ONItem> GraphClient::sectionsInNotebook(const QString &id)
{
    // The id goes into the path unescaped, here and in the calls below, so it must be passed as
    // Graph gave it.
    return items(QStringLiteral("/me/onenote/notebooks/") + id + QStringLiteral("/sections?") + kSelect, QStringLiteral("displayName"));
}

QList<ONItem> GraphClient::sectionGroupsInNotebook(const QString &id)
{
    return items(QStringLiteral("/me/onenote/notebooks/") + id + QStringLiteral("/sectionGroups?") + kSelect,
                 QStringLiteral("displayName"));
}

QList<ONItem> GraphClient::sectionsInGroup(const QString &id)
{
    return items(QStringLiteral("/me/onenote/sectionGroups/") + id + QStringLiteral("/sections?") + kSelect,
                 QStringLiteral("displayName"));
}

QList<ONItem> GraphClient::sectionGroupsInGroup(const QString &id)
{
    return items(QStringLiteral("/me/onenote/sectionGroups/") + id + QStringLiteral("/sectionGroups?") + kSelect,
                 QStringLiteral("displayName"));
}

QList<ONItem> GraphClient::pages(const QString &sectionID)
{
    // pagelevel=true is what makes Graph report level and order. $top asks for up to 100 pages a
    // reply, and list() follows the links to the rest.
    return items(QStringLiteral("/me/onenote/sections/") + sectionID +
                     QStringLiteral("/pages?$select=id,title,createdDateTime,lastModifiedDateTime,level,order&pagelevel=true&$top=100"),
                 QStringLiteral("title"));
}

GraphClient::Content GraphClient::content(const QString &pageID)
{
    const HTTPResponse reply = get(QStringLiteral("/me/onenote/pages/") + pageID + QStringLiteral("/content?includeInkML=true"));
    const QByteArray type = reply.header("Content-Type");
    // The whole header value is kept, since parameters such as a charset or a multipart boundary
    // are needed to read the body.
    return {reply.body, type.isEmpty() ? QStringLiteral("text/html") : QString::fromUtf8(type)};
}

// Tolerates missing or mistyped fields rather than failing. Level and order are requested only for
// pages, so other items get level 0 and no order.
ONItem GraphClient::item(const QJsonObject &object, const QString &nameKey)
{
    auto integer = [&object](const char *key) -> std::optional<int> {
        const QJsonValue value = object.value(QLatin1String(key));
        // JSON numbers arrive as doubles: 2.0 is taken, 2.5 is not, and the bound keeps the cast
        // within int.
        if (!value.isDouble() || value.toDouble() != std::floor(value.toDouble()) || std::abs(value.toDouble()) > 1e9)
            return std::nullopt;
        return int(value.toDouble());
    };
    auto date = [&object](const char *key) -> std::optional<QDateTime> {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isString() ? OneNoteHTMLConverter::parseOneNoteDate(value.toString()) : std::nullopt;
    };
    ONItem item;
    const QJsonValue id = object.value(QStringLiteral("id"));
    // A made-up id keeps the item distinct, but Graph doesn't know it, and each call makes a
    // different one.
    item.id = id.isString() ? id.toString() : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QJsonValue name = object.value(nameKey);
    item.name = name.isString() && !name.toString().isEmpty() ? name.toString() : QStringLiteral("Untitled");
    item.created = date("createdDateTime");
    item.modified = date("lastModifiedDateTime");
    item.level = integer("level").value_or(0);
    item.order = integer("order");
    return item;
}

std::optional<double> GraphClient::retryAfter(const HTTPResponse &reply, const QDateTime &now)
{
    const QByteArray raw = reply.header("Retry-After");
    if (raw.isNull())
        return std::nullopt;
    const QString value = QString::fromLatin1(raw).trimmed();
    static const QRegularExpression seconds(QStringLiteral(R"(^[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)$)"));
    if (seconds.match(value).hasMatch())
        return std::max(0.0, value.toDouble());
    QDateTime date = QLocale::c().toDateTime(value, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!date.isValid())
        return std::nullopt;
    // The quoted 'GMT' is matched as mere text, so the parsed time is local until this relabels it
    // as UTC without moving the clock. With now at 12:00:00 UTC, "12:00:30 GMT" then gives 30
    // seconds; a past date gives 0.
    date.setTimeZone(QTimeZone::utc());
    return std::max(0.0, double(now.msecsTo(date)) / 1000.0);
}

// Starts from the status phrase and lets Graph's own error object replace it, so a reply with an
// empty or non-JSON body still gets a sentence.
GraphError GraphClient::error(const HTTPResponse &reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    QString code;
    QString message = reasonPhrase(reply.status);
    if (doc.isObject() && doc.object().value(QStringLiteral("error")).isObject()) {
        const QJsonObject error = doc.object().value(QStringLiteral("error")).toObject();
        if (error.value(QStringLiteral("code")).isString())
            code = error.value(QStringLiteral("code")).toString();
        if (error.value(QStringLiteral("message")).isString())
            message = error.value(QStringLiteral("message")).toString();
    }
    return GraphError(reply.status, code, message);
}
