#pragma once

#include "Platform/SecretStore.h"

// The secrets of one service name ("com.tamberfields.velt.ai", …): API keys, the web search key and
// sign-in tokens live here and nowhere else. Two stores with the same service see the same items;
// the store keeps no state beyond its names, so copying it is free. The bytes are the caller's: keys
// are UTF-8 text, tokens a JSON document.
// Thread: any thread (the secret store serialises). Failure: nothing throws; a missing item, a locked
// or refusing keyring read as nothing stored, and a change that did not happen answers false.
class KeychainStore {
public:
    KeychainStore(QString service, SecretStore &secrets) : service(std::move(service)), m_secrets(&secrets) {}

    QString service;

    std::optional<QByteArray> read(const QString &account) const;
    // True when the item now holds the data. A new item is labelled "Velt – " and the account.
    bool write(const QByteArray &data, const QString &account) const;
    // True when no item of that account remains, also when there was none.
    bool deleteItem(const QString &account) const;
    QStringList accounts() const;

private:
    SecretStore *m_secrets;
};
