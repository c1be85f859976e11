#include "KeychainContract.h"

#include "Platform/DesktopKeyring.h"
#include "Support/PrivateKeyring.h"

#include <QtTest>

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

// Runs only inside a private keyring session (tests/Platform/private-keyring), which main starts.
class TestDesktopKeyring : public QObject {
    Q_OBJECT

    DesktopKeyring m_keyring;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VELT_PRIVATE_KEYRING"))
            QSKIP("no private keyring session could be started here (dbus-run-session, gnome-keyring)");
    }

    void readsBackExactlyWhatWasWritten() { KeychainContract::readsBackExactlyWhatWasWritten(m_keyring); }
    void aMissingItemReadsAsNothingAndDeletesAsDone() { KeychainContract::aMissingItemReadsAsNothingAndDeletesAsDone(m_keyring); }
    void servicesNeverSeeEachOthersItems() { KeychainContract::servicesNeverSeeEachOthersItems(m_keyring); }

    void anItemAnotherProgramWroteIsFoundUpdatedAndDeleted()
    {
        // An earlier product's item: its own schema name and label, the same two attributes.
        static const SecretSchema earlier = {"com.tamberfields.brindlow.Password", SECRET_SCHEMA_NONE,
                                             {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                              {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                             0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        GError *error = nullptr;
        QVERIFY(secret_password_store_sync(&earlier, SECRET_COLLECTION_DEFAULT, "Brindlow tokens", "{\"t\":1}",
                                           nullptr, &error, "service", "com.tamberfields.brindlow.onenote", "account",
                                           "tokens", nullptr));
        const KeychainStore store("com.tamberfields.brindlow.onenote", m_keyring);
        QCOMPARE(store.accounts(), QStringList{"tokens"});
        QCOMPARE(store.read("tokens"), QByteArray("{\"t\":1}"));

        QVERIFY(store.write("{\"t\":2}", "tokens"));
        GList *items = secret_password_search_sync(&earlier, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                                   "com.tamberfields.brindlow.onenote", nullptr);
        QCOMPARE(g_list_length(items), 1u);
        gchar *label = secret_retrievable_get_label(SECRET_RETRIEVABLE(items->data));
        QCOMPARE(QString::fromUtf8(label), QString("Brindlow tokens"));
        g_free(label);
        g_list_free_full(items, g_object_unref);
        QCOMPARE(store.read("tokens"), QByteArray("{\"t\":2}"));

        QVERIFY(store.deleteItem("tokens"));
        QCOMPARE(store.read("tokens"), std::nullopt);
    }

    void aNewItemCarriesTheVeltLabel()
    {
        const KeychainStore store("com.tamberfields.velt.test-label", m_keyring);
        QVERIFY(store.write("k", "websearch"));
        GError *error = nullptr;
        SecretService *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
        QVERIFY(service);
        GHashTable *attributes = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attributes, (gpointer) "service", (gpointer) "com.tamberfields.velt.test-label");
        GList *found = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(attributes);
        QCOMPARE(g_list_length(found), 1u);
        gchar *label = secret_item_get_label(SECRET_ITEM(found->data));
        QCOMPARE(QString::fromUtf8(label), QString("Velt – websearch"));
        g_free(label);
        g_list_free_full(found, g_object_unref);
        g_object_unref(service);
        QVERIFY(store.deleteItem("websearch"));
    }
};

int main(int argc, char **argv)
{
    // Never against the user's own keyring.
    if (const std::optional<int> status = runInPrivateKeyring(argc, argv))
        return *status;
    QCoreApplication app(argc, argv);
    TestDesktopKeyring test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktopkeyring.moc"
