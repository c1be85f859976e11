#pragma once

#include "Platform/SecretStore.h"

// The desktop's keyring through the freedesktop Secret Service (libsecret): items carry the attributes
// "service" and "account" and are matched by those alone, so items another program wrote under the
// same attributes are found too. New items go to the default collection (the login keyring).
// Thread: any thread; each call is one or two blocking D-Bus round trips. Failure: an unreachable or
// locked keyring reads as nothing stored and makes changes answer false; each such failure logs a line.
class DesktopKeyring : public SecretStore {
public:
    // The process-wide instance that `main` hands to whoever keeps secrets.
    static DesktopKeyring &shared();

    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QByteArray &data, const QString &label) override;
    bool remove(const QString &service, const QString &account) override;
    QStringList accounts(const QString &service) override;
};
