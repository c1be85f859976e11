#include "App/Organize/TodoToggler.h"

#include <QtTest>

Q_DECLARE_METATYPE(std::optional<QString>)

class TestTodoToggler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBoxTheUserSawIsSet_data()
    {
        // The index counts tasks from 0, and done is the state wanted, not a flip: setting a box
        // that is already ticked leaves it ticked.
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("done");
        QTest::addColumn<std::optional<QString>>("expected");
        // Means that no task matched, which differs from a filled optional holding an unchanged
        // body.
        const std::optional<QString> nothing;

        QTest::newRow("only the second line changes") << "- [ ] one\n- [x] two\n" << 1 << "two" << false
                                                      << std::optional<QString>("- [ ] one\n- [ ] two\n");
        // Ordinal 0 now holds "new", so the text decides and the box at ordinal 1 is set.
        QTest::newRow("a task inserted above moves the ordinal; the text still finds the box")
            << "- [ ] new\n- [ ] old\n" << 0 << "old" << true << std::optional<QString>("- [ ] new\n- [x] old\n");
        QTest::newRow("of two equal texts away from the ordinal the first is set")
            << "- [ ] a\n- [ ] same\n- [ ] same\n" << 0 << "same" << true
            << std::optional<QString>("- [ ] a\n- [x] same\n- [ ] same\n");
        // Ordinal 5 is past the single task, so the match rests on the text alone. The two
        // trailing spaces must still be there in the result.
        QTest::newRow("markup, link targets, case and spaces do not matter")
            << "- [ ] Call **Ann** about [the plan](https://x.test)  \n" << 5 << " call ann about the PLAN" << true
            << std::optional<QString>("- [x] Call **Ann** about [the plan](https://x.test)  \n");
        QTest::newRow("a box in a code block is not counted and never changed")
            << "```\n- [ ] code\n```\n\n- [ ] real\n" << 0 << "real" << true
            << std::optional<QString>("```\n- [ ] code\n```\n\n- [x] real\n");
        QTest::newRow("a task in a block quote keeps its quote marker") << "> - [ ] quoted\n" << 0 << "quoted" << true
                                                                        << std::optional<QString>("> - [x] quoted\n");
        // Tasks count in document order whatever their depth: parent 0, child 1, sibling 2.
        QTest::newRow("a nested task comes right after its parent")
            << "- [ ] parent\n  - [ ] child\n- [ ] sibling\n" << 1 << "child" << true
            << std::optional<QString>("- [ ] parent\n  - [x] child\n- [ ] sibling\n");
        QTest::newRow("a numbered item is no task") << "1. [ ] numbered\n" << 0 << "numbered" << true << nothing;
        QTest::newRow("a capital X becomes a small one") << "- [X] done\n" << 0 << "done" << true
                                                         << std::optional<QString>("- [x] done\n");
        // Ordinal 1 exists and holds "two", but falling back to it would tick a task the user did
        // not mean.
        QTest::newRow("a text no task has changes nothing, even at a valid ordinal")
            << "- [ ] one\n- [ ] two\n" << 1 << "gone" << true << nothing;
        QTest::newRow("a body without tasks") << "just text\n" << 0 << "just text" << true << nothing;
        QTest::newRow("no final line break stays without one") << "- [ ] last" << 0 << "last" << true
                                                               << std::optional<QString>("- [x] last");
        // Ordinal 0 is "new", so the match must come from the text; a CR counted as part of it
        // would make "old" differ.
        QTest::newRow("CRLF lines still match by text and keep their CRs")
            << "- [ ] new\r\n- [ ] old\r\n" << 0 << "old" << true << std::optional<QString>("- [ ] new\r\n- [x] old\r\n");
    }
    void theBoxTheUserSawIsSet()
    {
        QFETCH(QString, body);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(bool, done);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(TodoToggler::toggle(body, index, text, done), expected);
    }

    void aTaskOverTwoLinesIsFoundByItsWholeText()
    {
        // Ordinal 0 is "other", so the text has to find the task. The second line is indented in
        // the body but not in the text given.
        const QString body = QStringLiteral("- [ ] other\n- [ ] first half\n  second half\n");
        const auto out = TodoToggler::toggle(body, 0, QStringLiteral("first half\nsecond half"), true);
        QVERIFY(out);
        QCOMPARE(*out, QStringLiteral("- [ ] other\n- [x] first half\n  second half\n"));
    }

    void byOrdinalAloneTheTextIsNotConsulted()
    {
        // Ordinal 1 is "b" here; in the next line it is past the only task, which gives an empty
        // optional.
        QCOMPARE(TodoToggler::toggle(QStringLiteral("- [ ] a\n- [ ] b\n"), 1, true), std::optional<QString>("- [ ] a\n- [x] b\n"));
        QCOMPARE(TodoToggler::toggle(QStringLiteral("- [ ] a\n"), 1, true), std::optional<QString>());
    }

    void inAFileOnlyTheBoxBytesChange_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("front matter and LF")
            << QByteArray("---\ntitle: T\n---\n\n- [ ] a\n- [ ] b\n") << QByteArray("---\ntitle: T\n---\n\n- [ ] a\n- [x] b\n");
        QTest::newRow("CRLF throughout, byte-order mark first")
            << QByteArray("\xEF\xBB\xBF---\r\ntitle: T\r\n---\r\n\r\n- [ ] a\r\n- [ ] b\r\n")
            << QByteArray("\xEF\xBB\xBF---\r\ntitle: T\r\n---\r\n\r\n- [ ] a\r\n- [x] b\r\n");
        // 0xFF and 0xFE cannot occur in UTF-8, so decoding the whole file and encoding it again
        // would replace them.
        QTest::newRow("a line of bytes that are not UTF-8 survives")
            << QByteArray("- [ ] a \xFF\xFE\n- [ ] b\n") << QByteArray("- [ ] a \xFF\xFE\n- [x] b\n");
        QTest::newRow("a box-like line in the front matter is not the body's")
            << QByteArray("---\nnote: |\n  - [ ] b\n---\n\n- [ ] b\n") << QByteArray("---\nnote: |\n  - [ ] b\n---\n\n- [x] b\n");
    }
    void inAFileOnlyTheBoxBytesChange()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        // In the first three rows "b" stands at ordinal 1. In the last the body has one task, so 1
        // is out of range and the text finds it.
        const auto out = TodoToggler::toggleInFile(file, 1, QStringLiteral("b"), true);
        // A failed QVERIFY leaves the test function, so an empty optional is not dereferenced
        // below.
        QVERIFY(out);
        QCOMPARE(*out, expected);
    }
};

QTEST_GUILESS_MAIN(TestTodoToggler)
#include "tst_todotoggler.moc"
