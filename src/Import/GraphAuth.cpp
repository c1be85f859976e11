#include "Import/GraphAuth.h"

#include "Import/ImportLog.h"
#include "Import/Redaction.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

const QString kScope = QStringLiteral("Notes.Read offline_access openid profile");
const QString kDeviceGrant = QStringLiteral("urn:ietf:params:oauth:grant-type:device_code");
const QString kDefaultVerificationPage = QStringLiteral("https://microsoft.com/devicelogin");
constexpr int kRefreshMargin = 120;

const QDateTime &referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

QJsonObject objectOf(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() ? doc.object() : QJsonObject();
}

std::optional<QString> textOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// JSON numbers are doubles: an integer is one with no fraction.
std::optional<qint64> integerOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (d != std::floor(d) || std::abs(d) > 9e15)
        return std::nullopt;
    return qint64(d);
}

QString failureMessage(const HTTPResponse &reply, const QJsonObject &object)
{
    if (const std::optional<QString> description = textOf(object, QStringLiteral("error_description")))
        return *description;
    return QStringLiteral("HTTP ") + QString::number(reply.status);
}

std::optional<QString> accountFrom(const QString &idToken)
{
    const QStringList pieces = idToken.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    QString claims = pieces[1];
    claims.replace(u'-', u'+').replace(u'_', u'/');
    while (claims.size() % 4 != 0)
        claims += u'=';
    const auto decoded = QByteArray::fromBase64Encoding(claims.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    if (!doc.isObject())
        return std::nullopt;
    for (const char *key : {"preferred_username", "email", "name"})
        if (const std::optional<QString> value = textOf(doc.object(), QString::fromLatin1(key)))
            return value;
    return std::nullopt;
}

void remember(QStringList &seen, const GraphAuth::Tokens &tokens)
{
    for (const QString &secret : {tokens.accessToken, tokens.refreshToken.value_or(QString())})
        if (!secret.isEmpty() && !seen.contains(secret))
            seen.append(secret);
}

QString sentenceFor(GraphAuth::AuthError::Kind kind, const QString &message)
{
    using Kind = GraphAuth::AuthError::Kind;
    switch (kind) {
    case Kind::server:
        return QStringLiteral("Microsoft sign-in failed: ") + message;
    case Kind::notConfigured:
        return QStringLiteral("No Azure app client ID is set. Paste your app's client ID in Settings \u25B8 Import \u25B8 Advanced.");
    case Kind::declined:
        return QStringLiteral("Sign-in was declined.");
    case Kind::expired:
        return QStringLiteral("The sign-in code expired before it was used. Start again.");
    case Kind::signedOut:
        return QStringLiteral("Not signed in to Microsoft.");
    case Kind::badAddress:
        return QStringLiteral("The Microsoft sign-in address can't be made from the account type \u201C") + message +
               QStringLiteral("\u201D. Choose another account type in Settings \u25B8 Import \u25B8 Advanced.");
    }
    return message;
}

} // namespace

GraphAuth::AuthError::AuthError(Kind kind, const QString &message, const QString &details)
    : VeltError(sentenceFor(kind, message), details), m_kind(kind)
{
}

QByteArray GraphAuth::Tokens::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), accessToken);
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    object.insert(QStringLiteral("expiresAt"), double(referenceDate().msecsTo(expiresAt)) / 1000.0);
    if (account)
        object.insert(QStringLiteral("account"), *account);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<GraphAuth::Tokens> GraphAuth::Tokens::fromJson(const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue access = object.value(QStringLiteral("accessToken"));
    const QJsonValue expires = object.value(QStringLiteral("expiresAt"));
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    const QJsonValue account = object.value(QStringLiteral("account"));
    if (!access.isString() || !expires.isDouble() || !(refresh.isUndefined() || refresh.isString()) ||
        !(account.isUndefined() || account.isString()))
        return std::nullopt;
    Tokens tokens;
    tokens.accessToken = access.toString();
    tokens.expiresAt = referenceDate().addMSecs(qint64(expires.toDouble() * 1000.0));
    if (refresh.isString())
        tokens.refreshToken = refresh.toString();
    if (account.isString())
        tokens.account = account.toString();
    return tokens;
}

QUrl GraphAuth::defaultLoginBase() { return QUrl(QStringLiteral("https://login.microsoftonline.com")); }

GraphAuth::GraphAuth(QString clientID, QString tenant, HTTPTransport &transport, KeychainStore keychain, QUrl loginBase,
                     std::function<QDateTime()> now)
    : m_clientID(std::move(clientID)),
      m_tenant(tenant.isEmpty() ? QStringLiteral("consumers") : std::move(tenant)),
      m_transport(transport),
      m_keychain(std::move(keychain)),
      m_loginBase(std::move(loginBase)),
      m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

QByteArray GraphAuth::formBody(const QMap<QString, QString> &fields)
{
    QStringList pairs;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        pairs.append(it.key() + u'=' + QString::fromLatin1(it.value().toUtf8().toPercentEncoding("-._~")));
    std::sort(pairs.begin(), pairs.end());
    return pairs.join(u'&').toUtf8();
}

QUrl GraphAuth::endpoint(const QString &name) const
{
    // The tenant is one path segment; anything that would leave it or make no address is refused.
    static const QRegularExpression segment(QStringLiteral(R"(^[A-Za-z0-9._-]+$)"));
    QUrl url = m_loginBase;
    if (!segment.match(m_tenant).hasMatch() || !url.isValid())
        throw AuthError(AuthError::Kind::badAddress, m_tenant);
    QString path = url.path();
    if (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u'/' + m_tenant + QStringLiteral("/oauth2/v2.0/") + name);
    if (!url.isValid())
        throw AuthError(AuthError::Kind::badAddress, m_tenant);
    return url;
}

HTTPResponse GraphAuth::post(const QUrl &url, const QMap<QString, QString> &fields, const StopSignal &stop)
{
    stop.check();
    HTTPRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formBody(fields);
    request.timeout = std::chrono::seconds(60);
    return stop.await(m_transport.send(request));
}

std::optional<GraphAuth::Tokens> GraphAuth::storedTokens() const
{
    QMutexLocker locker(&m_lock);
    if (m_cached)
        return m_cached;
    const std::optional<QByteArray> item = m_keychain.read(QStringLiteral("tokens"));
    if (!item)
        return std::nullopt;
    const std::optional<Tokens> tokens = Tokens::fromJson(*item);
    if (!tokens) {
        qCInfo(lcImport) << "The stored Microsoft sign-in could not be read; treated as signed out.";
        return std::nullopt;
    }
    m_cached = tokens;
    remember(m_seen, *tokens);
    return tokens;
}

bool GraphAuth::isSignedIn() const
{
    const std::optional<Tokens> tokens = storedTokens();
    if (!tokens)
        return false;
    return tokens->refreshToken.has_value() || tokens->expiresAt > m_now().addSecs(kRefreshMargin);
}

GraphAuth::DeviceCode GraphAuth::startDeviceCode(const StopSignal &stop)
{
    if (m_clientID.isEmpty())
        throw AuthError(AuthError::Kind::notConfigured);
    const HTTPResponse reply = post(endpoint(QStringLiteral("devicecode")),
                                    {{QStringLiteral("client_id"), m_clientID}, {QStringLiteral("scope"), kScope}}, stop);
    const QJsonObject object = objectOf(reply.body);
    const std::optional<QString> userCode = textOf(object, QStringLiteral("user_code"));
    const std::optional<QString> deviceCode = textOf(object, QStringLiteral("device_code"));
    if (reply.status != 200 || object.isEmpty() || !userCode || !deviceCode)
        throw AuthError(AuthError::Kind::server, redactSecrets(failureMessage(reply, object), secrets()));
    DeviceCode code;
    code.userCode = *userCode;
    code.deviceCode = *deviceCode;
    code.verificationURL = textOf(object, QStringLiteral("verification_uri")).value_or(kDefaultVerificationPage);
    code.message = textOf(object, QStringLiteral("message")).value_or(QString());
    code.interval = int(integerOf(object, QStringLiteral("interval")).value_or(5));
    code.expiresAt = m_now().addSecs(integerOf(object, QStringLiteral("expires_in")).value_or(900));
    {
        QMutexLocker locker(&m_lock);
        m_pendingDeviceCode = code.deviceCode;
    }
    return code;
}

GraphAuth::Tokens GraphAuth::pollForTokens(const DeviceCode &code, const StopSignal &stop,
                                           std::function<void(int seconds)> sleep)
{
    if (!sleep)
        sleep = [&stop](int seconds) { stop.sleep(seconds); };
    int interval = code.interval;
    for (;;) {
        if (!(m_now() < code.expiresAt))
            throw AuthError(AuthError::Kind::expired);
        stop.check();
        const HTTPResponse reply = post(endpoint(QStringLiteral("token")),
                                        {{QStringLiteral("grant_type"), kDeviceGrant},
                                         {QStringLiteral("client_id"), m_clientID},
                                         {QStringLiteral("device_code"), code.deviceCode}},
                                        stop);
        const QJsonObject object = objectOf(reply.body);
        if (reply.status == 200)
            if (const std::optional<Tokens> tokens = GraphAuth::tokens(object, m_now())) {
                store(*tokens);
                return *tokens;
            }
        const std::optional<QString> error = textOf(object, QStringLiteral("error"));
        if (error == u"authorization_pending") {
            sleep(interval);
            continue;
        }
        if (error == u"slow_down") {
            interval += 5;
            sleep(interval);
            continue;
        }
        if (error == u"authorization_declined" || error == u"access_denied")
            throw AuthError(AuthError::Kind::declined);
        if (error == u"expired_token" || error == u"code_expired")
            throw AuthError(AuthError::Kind::expired);
        throw AuthError(AuthError::Kind::server,
                        redactSecrets(failureMessage(reply, object), secrets() << code.deviceCode));
    }
}

std::optional<GraphAuth::Tokens> GraphAuth::tokens(const QJsonObject &reply, const QDateTime &now)
{
    const std::optional<QString> access = textOf(reply, QStringLiteral("access_token"));
    if (!access)
        return std::nullopt;
    qint64 lifetime = 3600;
    if (const std::optional<qint64> seconds = integerOf(reply, QStringLiteral("expires_in")))
        lifetime = *seconds;
    else if (const std::optional<QString> text = textOf(reply, QStringLiteral("expires_in"))) {
        static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?[0-9]+$)"));
        bool ok = false;
        const qint64 value = text->toLongLong(&ok);
        if (ok && decimal.match(*text).hasMatch())
            lifetime = value;
    }
    Tokens tokens;
    tokens.accessToken = *access;
    tokens.expiresAt = now.addSecs(lifetime);
    tokens.refreshToken = textOf(reply, QStringLiteral("refresh_token"));
    if (const std::optional<QString> idToken = textOf(reply, QStringLiteral("id_token")))
        tokens.account = accountFrom(*idToken);
    return tokens;
}

QString GraphAuth::accessToken(bool forceRefresh, const StopSignal &stop)
{
    const std::optional<Tokens> current = storedTokens();
    if (!current)
        throw AuthError(AuthError::Kind::signedOut);
    if (!forceRefresh && current->expiresAt > m_now().addSecs(kRefreshMargin))
        return current->accessToken;
    if (!current->refreshToken)
        throw AuthError(AuthError::Kind::signedOut);
    const HTTPResponse reply = post(endpoint(QStringLiteral("token")),
                                    {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                     {QStringLiteral("client_id"), m_clientID},
                                     {QStringLiteral("refresh_token"), *current->refreshToken},
                                     {QStringLiteral("scope"), kScope}},
                                    stop);
    const QJsonObject object = objectOf(reply.body);
    if (reply.status == 200)
        if (std::optional<Tokens> fresh = GraphAuth::tokens(object, m_now())) {
            if (!fresh->refreshToken)
                fresh->refreshToken = current->refreshToken;
            if (!fresh->account)
                fresh->account = current->account;
            store(*fresh);
            return fresh->accessToken;
        }
    if (textOf(object, QStringLiteral("error")) == u"invalid_grant") {
        signOut();
        throw AuthError(AuthError::Kind::signedOut);
    }
    throw AuthError(AuthError::Kind::server, redactSecrets(failureMessage(reply, object), secrets()));
}

void GraphAuth::store(const Tokens &tokens)
{
    {
        QMutexLocker locker(&m_lock);
        m_cached = tokens;
        remember(m_seen, tokens);
    }
    m_keychain.write(tokens.toJson(), QStringLiteral("tokens"));
}

void GraphAuth::signOut()
{
    {
        QMutexLocker locker(&m_lock);
        m_cached.reset();
    }
    m_keychain.deleteItem(QStringLiteral("tokens"));
}

QStringList GraphAuth::secrets() const
{
    QMutexLocker locker(&m_lock);
    QStringList list = m_seen;
    if (!m_pendingDeviceCode.isEmpty())
        list << m_pendingDeviceCode;
    return list;
}
