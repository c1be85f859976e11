#include "Platform/KeychainStore.h"

std::optional<QByteArray> KeychainStore::read(const QString &account) const
{
    return m_secrets->read(service, account);
}

bool KeychainStore::write(const QByteArray &data, const QString &account) const
{
    return m_secrets->write(service, account, data, QStringLiteral("Velt – ") + account);
}

bool KeychainStore::deleteItem(const QString &account) const { return m_secrets->remove(service, account); }

QStringList KeychainStore::accounts() const { return m_secrets->accounts(service); }
