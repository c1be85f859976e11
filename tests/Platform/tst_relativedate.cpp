// How long ago, as a person says it, in English whether the user's locale is an English one or the bare C
// locale that minimal systems run under.
#include "Platform/RelativeDate.h"

#include <QtTest>

class TestRelativeDate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneOfAUnitIsSingularInEnglishAndUnderTheCLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("said");
        for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()}) {
            const QString name = locale.name();
            QTest::newRow(qPrintable(name + QStringLiteral(" now"))) << locale << qint64(20) << QStringLiteral("now");
            QTest::newRow(qPrintable(name + QStringLiteral(" one minute"))) << locale << qint64(60) << QStringLiteral("1 minute ago");
            QTest::newRow(qPrintable(name + QStringLiteral(" two minutes"))) << locale << qint64(150) << QStringLiteral("2 minutes ago");
            QTest::newRow(qPrintable(name + QStringLiteral(" one hour"))) << locale << qint64(3600) << QStringLiteral("1 hour ago");
            QTest::newRow(qPrintable(name + QStringLiteral(" yesterday"))) << locale << qint64(26 * 3600) << QStringLiteral("yesterday");
        }
    }
    void oneOfAUnitIsSingularInEnglishAndUnderTheCLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, said);
        const QTimeZone utc = QTimeZone::utc();
        const QDateTime now(QDate(2026, 3, 4), QTime(15, 0), utc);
        QCOMPARE(RelativeDate::since(now.addSecs(-secondsAgo), now, locale, utc), said);
    }
};

QTEST_GUILESS_MAIN(TestRelativeDate)
#include "tst_relativedate.moc"
