/*
 * Pins the data folder and the keychain service name that follow from an application identifier:
 * no identifier and both of our own share one folder, while a foreign one gets a folder and prefix
 * named after itself.
 */
#include "Platform/BuildFlavor.h"
#include "Platform/KeychainNames.h"
#include "Platform/SupportFolder.h"

#include <QtTest>

class TestSupportFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ourOwnIdentifiersShareOneFolderAndOneServicePrefix()
    {
        // The expectations below are for a build without the store flavor.
        QVERIFY(!BuildFlavor::appStore());
        const QString home = SupportFolder::dataHome();
        QCOMPARE(SupportFolder::url(std::nullopt), home + "/Velt");
        QCOMPARE(SupportFolder::url(QStringLiteral("com.tamberfields.velt")), home + "/Velt");
        QCOMPARE(SupportFolder::url(QStringLiteral("com.tamberfields.velt.appstore")), home + "/Velt");
        QCOMPARE(SupportFolder::url(QStringLiteral("org.example.notes")), home + "/org.example.notes");

        QCOMPARE(KeychainNames::service("ai", false, std::nullopt), QStringLiteral("com.tamberfields.velt.ai"));
        // The flag adds ".appstore" under our own identifier; with the foreign one below the same
        // flag changes nothing.
        QCOMPARE(KeychainNames::service("onenote", true, QStringLiteral("com.tamberfields.velt")),
                 QStringLiteral("com.tamberfields.velt.appstore.onenote"));
        QCOMPARE(KeychainNames::service("ai", true, QStringLiteral("org.example.notes")),
                 QStringLiteral("org.example.notes.ai"));
    }
};

QTEST_GUILESS_MAIN(TestSupportFolder)
#include "tst_supportfolder.moc"
