/*
 * Checks that standInAddress() accepts the address in an environment variable if it is http to
 * this machine or https to any host, and otherwise gives an empty URL.
 */
#include "Net/StandInAddress.h"

#include <QtTest>

class TestStandInAddress : public QObject {
    Q_OBJECT
private slots:
    void onlyThisMachineInTheClearOrAnyHostOverHttpsStandsIn_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("address");
        QTest::newRow("loopback http") << "http://127.0.0.1:8081" << "http://127.0.0.1:8081";
        QTest::newRow("localhost http") << "http://localhost:9" << "http://localhost:9";
        QTest::newRow("https anywhere") << "https://stub.example.org" << "https://stub.example.org";
        QTest::newRow("http elsewhere") << "http://example.org" << "";
        // A private network address is still another machine, so unencrypted http to it is
        // refused.
        QTest::newRow("http on another address") << "http://10.0.0.1" << "";
        QTest::newRow("another scheme") << "ftp://127.0.0.1" << "";
        QTest::newRow("unset") << "" << "";
    }
    void onlyThisMachineInTheClearOrAnyHostOverHttpsStandsIn()
    {
        QFETCH(QString, setting);
        QFETCH(QString, address);
        // The function is given the variable's name and not its value, so each row goes through
        // the environment.
        qputenv("VELT_TEST_STAND_IN", setting.toUtf8());
        QCOMPARE(standInAddress("VELT_TEST_STAND_IN").toString(), address);
        qunsetenv("VELT_TEST_STAND_IN");
    }
};

QTEST_GUILESS_MAIN(TestStandInAddress)
#include "tst_standinaddress.moc"
