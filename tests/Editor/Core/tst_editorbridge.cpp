/*
 * Checks how EditorBridge turns untyped answers from the page into typed C++ values, and what it
 * sends there. CannedPage replaces call(): it logs the script and arguments and hands back a
 * preset QVariant, so the inherited methods run for real without a browser.
 * EditorFormatState::fromMessage is tried directly on maps.
 */
#include "Editor/Core/EditorBridge.h"

#include <QtTest>

namespace {

// Answers every call with one canned value and remembers what was sent.
class CannedPage : public EditorBridge {
public:
    QVariant answer;
    QStringList scripts;
    QList<QVariantMap> arguments;
    QFuture<QVariant> call(const QString &script, const QVariantMap &args) override
    {
        scripts << script;
        arguments << args;
        // The future is finished from the start, so result() and waitForFinished() in the tests
        // return at once with no event loop running.
        return QtFuture::makeReadyFuture(answer);
    }
    bool isReady() const override { return true; }
};

} // namespace

class TestEditorBridge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findStatusReadsForgivingly_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::newRow("nothing") << QVariant() << 0 << -1;
        QTest::newRow("count only") << QVariant(QVariantMap{{"count", 4}}) << 4 << -1;
        QTest::newRow("current only") << QVariant(QVariantMap{{"current", 2}}) << 0 << 2;
        // JavaScript numbers are doubles, so 3.0 and 1.0 have to read as the ints 3 and 1.
        QTest::newRow("both, as doubles") << QVariant(QVariantMap{{"count", 3.0}, {"current", 1.0}}) << 3 << 1;
        QTest::newRow("strings are no numbers") << QVariant(QVariantMap{{"count", "3"}}) << 0 << -1;
        QTest::newRow("a list") << QVariant(QVariantList{1, 2}) << 0 << -1;
    }
    void findStatusReadsForgivingly()
    {
        QFETCH(QVariant, answer);
        QFETCH(int, count);
        QFETCH(int, current);
        CannedPage page;
        page.answer = answer;
        const auto status = page.findStatus().result();
        QCOMPARE(status.count, count);
        QCOMPARE(status.current, current);
    }

    void wrongKindsGiveDefaults()
    {
        CannedPage page;
        page.answer = 7;
        QCOMPARE(page.selectionText().result(), QString());
        page.answer = QStringLiteral("12");
        QCOMPARE(page.find("x", false).result(), 0);
        page.answer = 12.0;
        QCOMPARE(page.replaceAll("y").result(), 12);
        page.answer = QStringLiteral("4");
        QCOMPARE(page.setContent("x", "velt://lib/", true, true).result(), 0);
        // The answer "4" is text, not a number, so documentVersion() stays 0 just as the result
        // does.
        QCOMPARE(page.documentVersion(), 0);
    }

    void argumentsTravelByNameNotInTheScript()
    {
        CannedPage page;
        page.setContent("# Hi \"there\"", "velt://lib/A/", true, false).waitForFinished();
        QCOMPARE(page.scripts.last(), QStringLiteral("window.velt.setContent(md, base, fresh, undoable)"));
        QCOMPARE(page.arguments.last().value("md").toString(), QStringLiteral("# Hi \"there\""));
        QCOMPARE(page.arguments.last().value("fresh").toBool(), true);
        page.setReadOnly(true).waitForFinished();
        // The canned answer here is an invalid QVariant and the flag still reads true, so it does
        // not hang on what the page returns.
        QVERIFY(page.isReadOnly());
        QCOMPARE(page.arguments.last().value("flag").toBool(), true);
    }

    void stateMessageFlagsMustBeRealBooleans()
    {
        // The number 1 is not taken as true, nor the number 5 as a link, while the heading level
        // 2.0 reads as 2.
        const auto s = EditorFormatState::fromMessage(
            {{"type", "state"}, {"bold", true}, {"italic", 1}, {"heading", 2.0}, {"linkHref", 5}});
        QVERIFY(s.bold);
        QVERIFY(!s.italic);
        QCOMPARE(s.heading, 2);
        QVERIFY(s.linkHref.isEmpty());
        QCOMPARE(EditorFormatState::fromMessage({}), EditorFormatState());
    }
};

QTEST_GUILESS_MAIN(TestEditorBridge)
#include "tst_editorbridge.moc"
