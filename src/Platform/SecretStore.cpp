/*
 * Holds secrets in a list searched by service and account, with one mutex taken by each public
 * call. Two switches alter the answers: refusing makes reads and changes fail, and garbling
 * changes what is read while the stored bytes stay intact. `items` ignores both.
 */
#include "Platform/SecretStore.h"

// Call it with m_mutex held, and use the index only until the lock is released, since a removal
// shifts later items.
qsizetype MemorySecretStore::find(const QString &service, const QString &account) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).service == service && m_items.at(i).account == account)
            return i;
    }
    return -1;
}

std::optional<QByteArray> MemorySecretStore::read(const QString &service, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    const qsizetype at = find(service, account);
    if (m_refusing || at < 0)
        return std::nullopt;
    // An added byte makes even empty data read back different: "abc" becomes "abc?".
    if (m_garbling)
        return m_items.at(at).data + QByteArrayLiteral("?");
    return m_items.at(at).data;
}

bool MemorySecretStore::write(const QString &service, const QString &account, const QByteArray &data,
                              const QString &label)
{
    QMutexLocker lock(&m_mutex);
    if (m_refusing)
        return false;
    const qsizetype at = find(service, account);
    // Replacing in place keeps the item's position and its label.
    if (at >= 0)
        m_items[at].data = data;
    else
        m_items.append({service, account, data, label});
    return true;
}

bool MemorySecretStore::remove(const QString &service, const QString &account)
{
    QMutexLocker lock(&m_mutex);
    // Refusing answers false even when there is nothing to remove.
    if (m_refusing)
        return false;
    const qsizetype at = find(service, account);
    if (at >= 0)
        m_items.removeAt(at);
    return true;
}

QStringList MemorySecretStore::accounts(const QString &service)
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    if (m_refusing)
        return out;
    for (const Item &item : std::as_const(m_items)) {
        if (item.service == service)
            out << item.account;
    }
    return out;
}

QList<MemorySecretStore::Item> MemorySecretStore::items() const
{
    QMutexLocker lock(&m_mutex);
    return m_items;
}

void MemorySecretStore::setRefusing(bool refusing)
{
    QMutexLocker lock(&m_mutex);
    m_refusing = refusing;
}

void MemorySecretStore::setGarbling(bool garbling)
{
    QMutexLocker lock(&m_mutex);
    m_garbling = garbling;
}
