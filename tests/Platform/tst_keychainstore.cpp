/*
 * Checks how KeychainStore reads, writes, labels and deletes secrets, with an in-memory store in
 * place of the system's keyring. The first three tests pass one shared MemorySecretStore to the
 * contract's checks, so what one leaves there the next can meet. The last two each make their own,
 * which keeps their item counts and refusals to themselves.
 */
#include "KeychainContract.h"

#include "Platform/SecretStore.h"

#include <QtTest>

class TestKeychainStore : public QObject {
    Q_OBJECT

    MemorySecretStore m_secrets;

private Q_SLOTS:
    void readsBackExactlyWhatWasWritten() { KeychainContract::readsBackExactlyWhatWasWritten(m_secrets); }
    void aMissingItemReadsAsNothingAndDeletesAsDone() { KeychainContract::aMissingItemReadsAsNothingAndDeletesAsDone(m_secrets); }
    void servicesNeverSeeEachOthersItems() { KeychainContract::servicesNeverSeeEachOthersItems(m_secrets); }

    void aNewItemIsLabelledAndAnUpdateKeepsTheLabel()
    {
        MemorySecretStore secrets;
        // Put in behind the KeychainStore with a label of its own, to stand for an item that
        // already exists when the store updates it.
        secrets.write("com.tamberfields.velt.onenote", "tokens", "old", "Brindlow tokens");
        const KeychainStore store("com.tamberfields.velt.onenote", secrets);
        QVERIFY(store.write("new", "tokens"));
        QVERIFY(store.write("key", "openai-compatible:groq"));
        const QList<MemorySecretStore::Item> items = secrets.items();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).label, QString("Brindlow tokens"));
        QCOMPARE(items.at(0).data, QByteArray("new"));
        // A new item's label is a fixed prefix followed by the account's name.
        QCOMPARE(items.at(1).label, QString("Velt – openai-compatible:groq"));
    }

    void aKeyringThatRefusesReadsAsNothingStored()
    {
        MemorySecretStore secrets;
        const KeychainStore store("com.tamberfields.velt.ai", secrets);
        QVERIFY(store.write("key", "websearch"));
        secrets.setRefusing(true);
        // A refusal reads just like a missing item, while write and deleteItem report it by
        // returning false.
        QCOMPARE(store.read("websearch"), std::nullopt);
        QCOMPARE(store.accounts(), QStringList{});
        QVERIFY(!store.write("other", "websearch"));
        QVERIFY(!store.deleteItem("websearch"));
        secrets.setRefusing(false);
        // Neither the refused write nor the refused delete touched the first value.
        QCOMPARE(store.read("websearch"), QByteArray("key"));
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychainstore.moc"
