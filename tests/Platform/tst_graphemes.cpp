#include "Platform/Graphemes.h"

#include <QtTest>

class TestGraphemes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cutsNeverSplitAUserPerceivedCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("firstTwo");
        QTest::addColumn<QString>("lastTwo");
        QTest::newRow("plain") << "abcd" << 4 << "ab" << "cd";
        QTest::newRow("combining accents") << "e\u0301e\u0301x" << 3 << "e\u0301e\u0301" << "e\u0301x";
        QTest::newRow("flags and emoji") << "🇫🇷😀a" << 3 << "🇫🇷😀" << "😀a";
        QTest::newRow("shorter than asked") << "a" << 1 << "a" << "a";
        QTest::newRow("empty") << "" << 0 << "" << "";
    }
    void cutsNeverSplitAUserPerceivedCharacter()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, firstTwo);
        QFETCH(QString, lastTwo);
        QCOMPARE(Graphemes::count(text), count);
        QCOMPARE(Graphemes::first(text, 2), firstTwo);
        QCOMPARE(Graphemes::last(text, 2), lastTwo);
    }
};

QTEST_GUILESS_MAIN(TestGraphemes)
#include "tst_graphemes.moc"
