/*
 * Checks how a stored library root, an app identifier and a build flavour turn into folders and
 * keychain service names. The library root test runs once per row of its data function: the row's
 * value goes into a Prefs and is read back through AppSettings. The folder and keychain checks
 * need no stored settings, just identifiers passed straight in.
 */
#include "App/Core/AppSettings.h"
#include "App/Core/BuildFlavor.h"
#include "App/Core/KeychainNames.h"
#include "App/Core/SupportFolder.h"
#include "Platform/Prefs.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TestAppSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<Prefs> m_prefs;
    // Counted up before use, so the runs get settings-1.json, settings-2.json and so on, and a
    // value stored by one row can't show up in the next.
    int m_n = 0;

private Q_SLOTS:
    void init() { m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings-%1.json").arg(++m_n))); }

    void libraryRoot_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        const QString fallback = AppSettings::defaultLibraryRoot();
        QTest::newRow("absent") << QVariant() << fallback;
        QTest::newRow("empty") << QVariant(QString()) << fallback;
        QTest::newRow("tilde kept") << QVariant(QStringLiteral("~/Notes")) << QStringLiteral("~/Notes");
        QTest::newRow("path") << QVariant(QStringLiteral("/srv/notes")) << QStringLiteral("/srv/notes");
        // A QVariant holding true would convert to the string "true", so the reader has to check
        // the type and not just convert.
        QTest::newRow("not a string") << QVariant(true) << fallback;
    }
    void libraryRoot()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        m_prefs->set(QStringLiteral("libraryRoot"), stored);
        QCOMPARE(AppSettings::libraryRoot(*m_prefs), expected);
        QVERIFY(AppSettings::defaultLibraryRoot().endsWith(QLatin1String("/Notes Library")));
    }

    void supportFolderAndKeychainNames()
    {
        QVERIFY(!BuildFlavor::appStore());
        const QString home = SupportFolder::dataHome();
        QCOMPARE(SupportFolder::url(std::nullopt), home + "/Velt");
        QCOMPARE(SupportFolder::url(QStringLiteral("com.tamberfields.velt")), home + "/Velt");
        // The store identifier shares the plain one's folder, while the keychain names below keep
        // the two apart.
        QCOMPARE(SupportFolder::url(QStringLiteral("com.tamberfields.velt.appstore")), home + "/Velt");
        QCOMPARE(SupportFolder::url(QStringLiteral("org.example.notes")), home + "/org.example.notes");

        QCOMPARE(KeychainNames::service("ai", false, std::nullopt), QStringLiteral("com.tamberfields.velt.ai"));
        QCOMPARE(KeychainNames::service("onenote", true, QStringLiteral("com.tamberfields.velt")),
                 QStringLiteral("com.tamberfields.velt.appstore.onenote"));
        // With a foreign identifier the true flag adds no "appstore" part: the identifier itself
        // is the prefix.
        QCOMPARE(KeychainNames::service("ai", true, QStringLiteral("org.example.notes")),
                 QStringLiteral("org.example.notes.ai"));
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
