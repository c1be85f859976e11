#pragma once

// What every test of the Microsoft sign-in, the Graph client and the importer stands on: the stub server, a
// real transport to it, a secret store in memory, time that moves only by the waits taken, a stop signal, and
// the sign-in pointed at the stub.

#include "Import/GraphAuth.h"
#include "Support/GraphStub.h"
#include "Support/SteppedTime.h"

struct GraphRig {
    static QString service() { return QStringLiteral("com.tamberfields.velt.onenote"); }

    GraphStub stub;
    NetworkTransport transport;
    MemorySecretStore secrets;
    SteppedTime time;
    StopSignal stop;
    GraphAuth auth{QStringLiteral("client-1"), QString(), transport, KeychainStore(service(), secrets), stub.base(),
                   time.clock()};

    QUrl graphBase() const { return QUrl(stub.address(QStringLiteral("/v1.0"))); }
    // Tokens as a finished sign-in leaves them, the access token good for a day.
    void signIn(const QString &access, const QString &refresh)
    {
        storeTokens({access, refresh, time.now().addDays(1), QStringLiteral("ann")});
    }
    void storeTokens(const GraphAuth::Tokens &tokens)
    {
        secrets.write(service(), QStringLiteral("tokens"), tokens.toJson(), QStringLiteral("x"));
    }
};
