#pragma once

#include "Import/StopSignal.h"
#include "Net/HTTPTransport.h"
#include "Platform/Error.h"
#include "Platform/KeychainStore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The Microsoft sign-in of the OneNote import: the device-code grant (ask for a code, let the user type it on
// the identity platform's page, poll until approved), then the access token for Graph, refreshed shortly
// before it expires. The tokens live only in the secret store, as one JSON item "tokens".
// Thread: any thread; a lock guards the cached tokens and is never held across a request or a wait. The
// calls block their thread until the reply comes, so the application runs them off the main thread.
// Failure: `AuthError` with its sentence; the transport's failure unchanged; `StopSignal::Stopped` when stopped.
class GraphAuth {
public:
    struct Tokens {
        QString accessToken;
        std::optional<QString> refreshToken;
        QDateTime expiresAt;
        std::optional<QString> account;
        bool operator==(const Tokens &) const = default;

        // "expiresAt" in seconds since 2001-01-01 UTC, as the tokens were always stored.
        QByteArray toJson() const;
        static std::optional<Tokens> fromJson(const QByteArray &json);
    };

    struct DeviceCode {
        QString userCode;
        QString verificationURL;
        QString message;
        QString deviceCode; // sent when polling; never shown
        int interval = 5;
        QDateTime expiresAt;
        bool operator==(const DeviceCode &) const = default;
    };

    class AuthError : public VeltError {
    public:
        enum class Kind { server, notConfigured, declined, expired, signedOut, badAddress };
        AuthError(Kind kind, const QString &message = {}, const QString &details = {});
        Kind kind() const { return m_kind; }
        // The same sentence: the description the report and the sign-in screen show.
        QString description() const { return sentence(); }

    private:
        Kind m_kind;
    };

    // Where the identity platform is: its HTTPS login host, or a stub's address in tests.
    static QUrl defaultLoginBase();

    // `now` tells the time for expiries; an empty tenant becomes "consumers".
    GraphAuth(QString clientID, QString tenant, HTTPTransport &transport, KeychainStore keychain,
              QUrl loginBase = defaultLoginBase(), std::function<QDateTime()> now = {});

    const QString &clientID() const { return m_clientID; }
    const QString &tenant() const { return m_tenant; }

    std::optional<Tokens> storedTokens() const;
    bool isSignedIn() const;

    DeviceCode startDeviceCode(const StopSignal &stop = {});
    // `sleep` waits whole seconds; it throws to end the poll (the default waits on `stop`).
    Tokens pollForTokens(const DeviceCode &code, const StopSignal &stop = {},
                         std::function<void(int seconds)> sleep = {});
    QString accessToken(bool forceRefresh, const StopSignal &stop = {});
    static std::optional<Tokens> tokens(const QJsonObject &reply, const QDateTime &now);
    // Forgets the tokens here: cache and secret store. Nothing is sent.
    void signOut();

    // What must never reach a log, a report or a failure's details: the tokens known now and the device
    // code of the sign-in under way.
    QStringList secrets() const;

    // The body of a form POST: pairs sorted, values percent-encoded except the unreserved characters.
    static QByteArray formBody(const QMap<QString, QString> &fields);

private:
    void store(const Tokens &tokens);
    QUrl endpoint(const QString &name) const;
    HTTPResponse post(const QUrl &url, const QMap<QString, QString> &fields, const StopSignal &stop);

    QString m_clientID;
    QString m_tenant;
    HTTPTransport &m_transport;
    KeychainStore m_keychain;
    QUrl m_loginBase;
    std::function<QDateTime()> m_now;
    mutable QMutex m_lock;
    mutable std::optional<Tokens> m_cached;
    QString m_pendingDeviceCode;
    mutable QStringList m_seen; // every token this sign-in has held, for redaction
};
