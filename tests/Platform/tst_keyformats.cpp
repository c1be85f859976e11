#include "Platform/KeyFormats.h"

#include <QtTest>

class TestKeyFormats : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keyShapedTextAndGivenSecretsAreRemoved_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("also");
        QTest::addColumn<QString>("expected");
        QTest::newRow("anthropic key") << "Invalid key sk-ant-api03-AbCdEfGhIjKlMnOpQrSt_uv." << QStringList()
                                       << "Invalid key [key removed].";
        QTest::newRow("google key") << "key=AIzaSyA1234567890abcdefghijklmnopqrstu" << QStringList()
                                    << "key=[key removed]";
        QTest::newRow("bearer token") << "Authorization: Bearer abcdefghijklmnop0123" << QStringList()
                                      << "Authorization: Bearer [key removed]";
        QTest::newRow("given secret") << "token hunter2 refused" << QStringList{"hunter2", ""}
                                      << "token [key removed] refused";
        QTest::newRow("short prefix is no key") << "see sk-short and task-list" << QStringList()
                                                << "see sk-short and task-list";
    }
    void keyShapedTextAndGivenSecretsAreRemoved()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, also);
        QFETCH(QString, expected);
        QCOMPARE(KeyFormats::redactKeys(text, also), expected);
    }
};

QTEST_GUILESS_MAIN(TestKeyFormats)
#include "tst_keyformats.moc"
