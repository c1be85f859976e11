#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// Where secrets live, keyed by a service name and an account name. The desktop's keyring
// (`DesktopKeyring`) is the real one; `MemorySecretStore` stands in for it in tests.
// Thread: every call may come from any thread. Failure: nothing throws; a refused or unreachable
// store reads as nothing stored and a failed change answers false.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's bytes, or nothing when there is no item or it cannot be read.
    virtual std::optional<QByteArray> read(const QString &service, const QString &account) = 0;
    // Replaces the data of an existing item (its label stays) or creates one with `label`.
    // True when the item now holds the data.
    virtual bool write(const QString &service, const QString &account, const QByteArray &data,
                       const QString &label) = 0;
    // True when no item of that account remains (also when there was none).
    virtual bool remove(const QString &service, const QString &account) = 0;
    // The accounts of the service's items, in the order the store gives them.
    virtual QStringList accounts(const QString &service) = 0;
};

// Secrets kept in memory for the life of the object, in the order they were first written.
class MemorySecretStore : public SecretStore {
public:
    struct Item {
        QString service;
        QString account;
        QByteArray data;
        QString label;
    };

    std::optional<QByteArray> read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QByteArray &data, const QString &label) override;
    bool remove(const QString &service, const QString &account) override;
    QStringList accounts(const QString &service) override;

    // What a test inspects: every item with its label.
    QList<Item> items() const;
    // While set, every call behaves like a locked keyring that refuses access.
    void setRefusing(bool refusing);
    // While set, writes are taken but the data read back is different (a store that garbles data).
    void setGarbling(bool garbling);

private:
    qsizetype find(const QString &service, const QString &account) const;

    mutable QMutex m_mutex;
    QList<Item> m_items;
    bool m_refusing = false;
    bool m_garbling = false;
};
