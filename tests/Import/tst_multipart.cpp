#include "Import/Multipart.h"

#include <QtTest>

using Multipart::Part;

class TestMultipart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBoundaryParameterIsReadCaseSensitively_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("quoted among parameters") << "multipart/related; boundary=\"b1\"; type=\"text/html\"" << true;
        QTest::newRow("capital parameter name") << "multipart/related; Boundary=b1" << false;
        QTest::newRow("no boundary") << "multipart/related" << false;
    }
    void theBoundaryParameterIsReadCaseSensitively()
    {
        QFETCH(QString, type);
        QFETCH(bool, parsed);
        QCOMPARE(Multipart::parse("--b1\r\nContent-Type: a\r\n\r\nx\r\n--b1--", type).has_value(), parsed);
    }

    void fewerThanTwoDelimitersIsNoMultipartAndTwoAdjacentMakeNoPart()
    {
        const QString type = QStringLiteral("multipart/related; boundary=b1");
        QVERIFY(!Multipart::parse("preamble --b1 only once", type));
        QCOMPARE(Multipart::parse("--b1\r\n--b1--", type), QList<Part>{});
    }

    void partsComeInOrderWithTheirTypesAndBodies_data()
    {
        QTest::addColumn<QByteArray>("lineBreak");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
    }
    void partsComeInOrderWithTheirTypesAndBodies()
    {
        QFETCH(QByteArray, lineBreak);
        QByteArray body = "preamble\r\n--part\r\nContent-Type: Text/HTML; Charset=UTF-8\r\n\r\n<html>\r\n\r\n<p>x</p></html>\r\n"
                          "--part\r\nContent-Disposition: x\r\nContent-Type: application/inkml+xml\r\n\r\n<ink/>\r\n--part--\r\nepilogue";
        body.replace("\r\n", lineBreak);
        const std::optional<QList<Part>> parts = Multipart::parse(body, QStringLiteral("multipart/related; boundary=part"));
        QVERIFY(parts);
        QCOMPARE(*parts, (QList<Part>{{"text/html; charset=utf-8", "<html>" + lineBreak + lineBreak + "<p>x</p></html>"},
                                      {"application/inkml+xml", "<ink/>"}}));
    }

    void headersDecideTheTypeAndAPartWithoutABlankLineIsSkipped()
    {
        const QByteArray body = "--b\r\nContent-Type: a/one\r\nContent-Type: a/two\r\n\r\nx\r\n"
                                "--b\r\nX-Other: y\r\n\r\nz\n\n\n"
                                "--b\r\nno blank line here\r\n"
                                "--b\r\n\r\nheaders\r\n\r\nbody\r\n"
                                "--b--";
        const std::optional<QList<Part>> parts = Multipart::parse(body, QStringLiteral("multipart/mixed; boundary=b"));
        QCOMPARE(*parts, (QList<Part>{{"a/two", "x"}, {"", "z"}, {"", "body"}}));
    }

    void invalidUTF8InHeadersIsRepairedNotRejected()
    {
        const QByteArray body = "--b\r\nContent-Type: text/\xff\xfehtml\r\n\r\nx\r\n--b--";
        const std::optional<QList<Part>> parts = Multipart::parse(body, QStringLiteral("boundary=b"));
        QCOMPARE(parts->size(), 1);
        QVERIFY(parts->first().contentType.contains(QChar(0xFFFD)));
        QCOMPARE(parts->first().body, QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
