/*
 * Holds checks that a test calls with the SecretStore it wants examined. Each one wraps that store
 * in a KeychainStore under service names of its own, writes, reads and lists items, and deletes
 * them at the end. That clean-up matters with a real keyring, where leftovers would change the
 * account lists the next run compares.
 */
#pragma once

// What every secret store behind `KeychainStore` must do alike, checked against the in-memory store and
// against a real keyring. Each check returns early when a comparison failed.

#include "Platform/KeychainStore.h"

#include <QtTest>

namespace KeychainContract {

inline void readsBackExactlyWhatWasWritten(SecretStore &secrets)
{
    const KeychainStore store("com.tamberfields.velt.test-bytes", secrets);
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. Together with 0xff it shows that secrets are kept as bytes and not as text.
    const QByteArray bytes("\x00\xff{\"token\":\"\xc3\xa9\"}\n", 17);
    QVERIFY(store.write(bytes, "tokens"));
    QCOMPARE(store.read("tokens"), bytes);
    QVERIFY(store.write("second", "tokens"));
    QCOMPARE(store.read("tokens"), QByteArray("second"));
    // The second write replaced the first, so the account is listed once.
    QCOMPARE(store.accounts(), QStringList{"tokens"});
    QVERIFY(store.deleteItem("tokens"));
}

inline void aMissingItemReadsAsNothingAndDeletesAsDone(SecretStore &secrets)
{
    const KeychainStore store("com.tamberfields.velt.test-missing", secrets);
    QCOMPARE(store.read("nobody"), std::nullopt);
    QCOMPARE(store.accounts(), QStringList{});
    QVERIFY(store.write("k", "once"));
    QVERIFY(store.deleteItem("once"));
    // Deleting what is already gone counts as success.
    QVERIFY(store.deleteItem("once"));
    QCOMPARE(store.read("once"), std::nullopt);
}

inline void servicesNeverSeeEachOthersItems(SecretStore &secrets)
{
    const KeychainStore ai("com.tamberfields.velt.test-ai", secrets);
    const KeychainStore onenote("com.tamberfields.velt.test-onenote", secrets);
    QVERIFY(ai.write("key-ai", "shared-name"));
    QVERIFY(ai.write("key-search", "websearch"));
    QVERIFY(onenote.write("key-onenote", "shared-name"));
    QCOMPARE(ai.read("shared-name"), QByteArray("key-ai"));
    QCOMPARE(onenote.read("shared-name"), QByteArray("key-onenote"));
    QStringList accounts = ai.accounts();
    // Sorted so that the check doesn't depend on the order a store lists accounts in.
    accounts.sort();
    QCOMPARE(accounts, (QStringList{"shared-name", "websearch"}));
    QVERIFY(onenote.deleteItem("shared-name"));
    QCOMPARE(ai.read("shared-name"), QByteArray("key-ai"));
    QVERIFY(ai.deleteItem("shared-name"));
    QVERIFY(ai.deleteItem("websearch"));
}

} // namespace KeychainContract
