// The SEC's files read as the links need them: the company list (odd entries skipped, sorted, kept a day on
// the clock), which registrant a name denotes, the recent filings of uneven arrays, the best press-release
// exhibit, the links in their order, and every request named as ours.
#include "AI/Links/Edgar.h"
#include "AI/Research/ResearchWireRig.h"

#include <QtTest>

namespace {

// Adds only the outer braces, so a test writes its entries as raw JSON members with their own keys
// and commas.
QByteArray list(const QByteArray &members) { return "{" + members + "}"; }

// The entries are out of order and two are odd on purpose. ACMW stands before ACME for the same
// registrant, so a right answer needs sorting. Entry 2 has its number as a string and entry 3 has
// no ticker. Both must be dropped, which leaves three companies of five entries.
const QByteArray kAcmeList = list(
    R"("0":{"cik_str":320193,"ticker":"ACMW","title":"ACME CORP /DE/"},)"
    R"("1":{"cik_str":320193,"ticker":"ACME","title":"ACME CORP /DE/"},)"
    R"("2":{"cik_str":"99","ticker":"STR","title":"String Cik Inc"},)"
    R"("3":{"cik_str":12345,"title":"No Ticker Inc"},)"
    R"("4":{"cik_str":777,"ticker":"INIT","title":"Initech Inc"})");

// Each argument is the raw inside of one JSON array, quotes included, so a test can make the
// arrays differ in length.
QByteArray submissions(const QByteArray &forms, const QByteArray &dates, const QByteArray &accessions,
                       const QByteArray &documents, const QByteArray &items = {})
{
    // The arrays are parallel columns: one filing is the same index read across all of them.
    QByteArray recent = R"("form":[)" + forms + R"(],"filingDate":[)" + dates + R"(],"accessionNumber":[)" + accessions +
                        R"(],"primaryDocument":[)" + documents + "]";
    // With no argument the "items" key is left out altogether, which is a different case from an
    // array that is too short.
    if (!items.isEmpty())
        recent += R"(,"items":[)" + items + "]";
    return R"({"cik":"320193","filings":{"recent":{)" + recent + "}}}";
}

// Holds what must outlast a client. The tests build a new Edgar for each call, so the cache, the
// clock and the stub here are what carry state from one call to the next.
struct EdgarRig : ResearchWireRig {
    QObject owner;
    std::shared_ptr<Edgar::ListCache> cache = std::make_shared<Edgar::ListCache>();
    bool allowed = true;
    Edgar client()
    {
        // The gate captures the rig, not the value of the flag, so a change to allowed also
        // reaches clients built earlier. The rig must outlive them.
        return Edgar{requests, ResearchHosts::at(stub.base()), clock, cache, &owner,
                     [this] {
                         if (!allowed)
                             throw VeltError(QStringLiteral("never-send"));
                     }};
    }
    template <class T>
    T wait(QFuture<T> f)
    {
        // std::get throws when the outcome holds something other than T, so a future that ended in
        // an error cannot pass for an empty answer.
        return std::get<T>(outcomeOf(f));
    }
};

} // namespace

Q_DECLARE_METATYPE(Edgar::Filing)

class TestEdgar : public QObject {
    Q_OBJECT

private slots:
    void theCompanyListSkipsOddEntriesAndSortsEachRegistrantsTickers()
    {
        const Edgar::Listing listing = Edgar::parseCompanies(kAcmeList);
        // The order is by registrant number, compared as a number, then by ticker. As text, 320193
        // would come before 777.
        const QList<Edgar::Company> expected{{777, "Initech Inc", "INIT"},
                                             {320193, "ACME CORP /DE/", "ACME"},
                                             {320193, "ACME CORP /DE/", "ACMW"}};
        QCOMPARE(listing.companies, expected);
        // The first value is an index into companies. "ACME CORP /DE/" is keyed by the single word
        // acme, and of the registrant's two rows the key points to the first after sorting, index
        // 1.
        QCOMPARE(listing.byWords.value(QStringLiteral("acme")), (Edgar::Place{1, false}));
        QCOMPARE(listing.byTicker.value(QStringLiteral("ACMW")), (Edgar::Place{2, false}));
        // JSON of the wrong shape, an entry that is not an object, and text that is not JSON give
        // an empty list alike, not an error.
        QVERIFY(Edgar::parseCompanies("[1,2]").companies.isEmpty());
        QVERIFY(Edgar::parseCompanies(R"({"0":[1]})").companies.isEmpty());
        QVERIFY(Edgar::parseCompanies("not json").companies.isEmpty());
    }

    // Qt Test pairs this slot with the one of the same name without _data and runs that once for
    // each row.
    void aNameDenotesOneRegistrantOrNone_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ticker"); // empty: none
        // The numbers differ but both titles come down to the word acme, so the words alone cannot
        // tell the two apart.
        const QByteArray twoRegistrants = list(R"("0":{"cik_str":1,"ticker":"ACME","title":"Acme Corp"},)"
                                               R"("1":{"cik_str":2,"ticker":"ACMX","title":"Acme Inc"})");
        QTest::newRow("words, smaller ticker first") << kAcmeList << "Acme" << "ACME";
        QTest::newRow("legal form dropped") << kAcmeList << "Acme Corporation" << "ACME";
        QTest::newRow("two registrants by words") << twoRegistrants << "Acme" << "";
        // ACME is also the exact ticker of registrant 1. The ticker must not settle what the words
        // left open, or the links could be those of the wrong company.
        QTest::newRow("ambiguous words never go by ticker") << twoRegistrants << "ACME" << "";
        // The word init does not equal initech, so this match can come only from the ticker.
        QTest::newRow("a ticker in capitals") << kAcmeList << "INIT" << "INIT";
        // ACMW is in the list, but a name in mixed case is read as words and not tried as a
        // ticker.
        QTest::newRow("not all capitals") << kAcmeList << "Acmw" << "";
        // The ticker is listed exactly as written and still gives no match, as six letters are too
        // long for a name to be taken as a ticker.
        QTest::newRow("six letters") << list(R"("0":{"cik_str":1,"ticker":"ACMEWX","title":"Other"})") << "ACMEWX" << "";
        QTest::newRow("no such company") << kAcmeList << "Globex" << "";
    }
    void aNameDenotesOneRegistrantOrNone()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, name);
        QFETCH(QString, ticker);
        const std::optional<Edgar::Company> found = Edgar::match(name, Edgar::parseCompanies(members));
        // No match becomes a null string, which QString compares as equal to the empty ticker of
        // the rows that expect none.
        QCOMPARE(found ? found->ticker : QString(), ticker);
    }

    void recentFilingsTakeTheShortestArrayAndSortNewestFirst()
    {
        // There are five forms but four dates, so the fifth filing is dropped rather than given an
        // empty date.
        const QList<Edgar::Filing> filings = Edgar::recent(submissions(R"("10-K","8-K","10-Q","8-K","4")",
                                                                       R"("2024-02-01","2024-05-01","2024-05-01","2024-07-30")",
                                                                       R"("a-1","a-2","a-3","a-4","a-5")",
                                                                       R"("k.htm","e.htm","q.htm","r.htm","f.xml")",
                                                                       R"("", " 2.02 ,9.01")"));
        QCOMPARE(filings.size(), 4);
        QCOMPARE(filings.at(0).accession, "a-4");
        QCOMPARE(filings.at(1).accession, "a-2"); // same day: the file's order
        QCOMPARE(filings.at(2).accession, "a-3");
        // One filing's items come as a single string, here " 2.02 ,9.01", which is split at the
        // comma and trimmed.
        QCOMPARE(filings.at(1).items, QStringList({"2.02", "9.01"}));
        // The filing a-4 is at index 3 and "items" has two entries. A short "items" array does not
        // shorten the list as the other columns do.
        QVERIFY(filings.at(0).items.isEmpty()); // past the end of "items"
        QVERIFY(Edgar::recent(R"({"filings":{"recent":{"form":[1],"filingDate":[],"accessionNumber":[],"primaryDocument":[]}}})").isEmpty());
        QVERIFY(Edgar::recent("[]").isEmpty());
    }

    void theBestPressReleaseExhibitIsFound_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("file");
        // The plain 99 comes first in the index, so taking the first exhibit found would give
        // a.htm.
        QTest::newRow("99.1 over an earlier 99") << "x<DOCUMENT>\n<TYPE>EX-99\n<FILENAME>a.htm\n<DOCUMENT>\n<TYPE>EX-99.1\n<FILENAME>b.htm"
                                                 << "b.htm";
        QTest::newRow("escaped tags, small type") << "&lt;DOCUMENT&gt;&lt;TYPE&gt;ex-99.2&lt;FILENAME&gt;c.html" << "c.html";
        // The 99.1 would win by its type, but its file is not a web page, so the search goes on to
        // the 99.3.
        QTest::newRow("a text exhibit is passed over") << "<DOCUMENT><TYPE>EX-99.1<FILENAME>d.txt<DOCUMENT><TYPE>EX-99.3<FILENAME>e.htm"
                                                       << "e.htm";
        // Tag names must be in capitals, although the row with ex-99.2 shows that the type's value
        // may be in small letters.
        QTest::newRow("small tags do not count") << "<DOCUMENT><type>EX-99.1<filename>f.htm" << "";
        QTest::newRow("no document") << "<TYPE>EX-99.1<FILENAME>g.htm" << "";
    }
    void theBestPressReleaseExhibitIsFound()
    {
        QFETCH(QString, index);
        QFETCH(QString, file);
        QCOMPARE(Edgar::exhibit(index).value_or(QString()), file);
    }

    void theListIsKeptADayAndAFailedRefetchGivesNothing()
    {
        EdgarRig rig;
        // The replies are given in order, so the second fetch meets the failure.
        rig.stub.script("/files/company_tickers.json", {WebStub::Reply::json(kAcmeList), WebStub::Reply{500, {}, "down"}});
        QVERIFY(rig.wait(rig.client().companies()).has_value());
        rig.clock.advance(std::chrono::hours(23));
        QVERIFY(rig.wait(rig.client().companies()).has_value());
        QCOMPARE(rig.stub.requestsTo("/files/company_tickers.json").size(), 1);
        QCOMPARE(rig.stub.requestsTo("/files/company_tickers.json").at(0).header("User-Agent"), "Velt support@tamberfields.com");
        // This makes exactly 24 hours since the fetch, and at that age the list is already too
        // old.
        rig.clock.advance(std::chrono::hours(1));
        QVERIFY(!rig.wait(rig.client().companies()).has_value()); // the old list is not handed out instead
        // The second request shows that the empty answer came from the failed fetch and not from
        // the cache.
        QCOMPARE(rig.stub.requestsTo("/files/company_tickers.json").size(), 2);
    }

    void aListWithNoCompanyIsNotKept()
    {
        EdgarRig rig;
        // The only entry has its number as a string and is skipped, so a good reply still yields
        // no company.
        rig.stub.script("/files/company_tickers.json", {WebStub::Reply::json(QByteArray(R"({"0":{"cik_str":"1","ticker":"A","title":"A"}})")),
                                                        WebStub::Reply::json(kAcmeList)});
        QVERIFY(!rig.wait(rig.client().companies()).has_value());
        // The clock has not moved. Had the empty list been kept, this call would have been
        // answered from it.
        QVERIFY(rig.wait(rig.client().companies()).has_value());
    }

    void filingsLinkTheResultsReleaseAndTheLatestOfEachForm()
    {
        EdgarRig rig;
        // The number is padded with zeros to ten digits in this address, while the archive
        // addresses use it bare.
        rig.stub.script("/submissions/CIK0000320193.json",
                        {WebStub::Reply::json(submissions(R"("10-K","8-K","10-Q","8-K","10-K/A")",
                                                          R"("2024-02-01","2024-05-02","2024-05-01","2024-04-01","2024-06-01")",
                                                          R"("0000320193-24-000001","0000320193-24-000002","0000320193-24-000003","0000320193-24-000004","x")",
                                                          R"("k.htm","e.htm","q.htm","c.htm","ka.htm")", R"("","2.02,9.01","","7.01","")"))});
        // The accession number appears twice: without dashes as the folder and with them in the
        // file name.
        rig.stub.script("/Archives/edgar/data/320193/000032019324000002/0000320193-24-000002-index-headers.html",
                        {WebStub::Reply{200, {}, "<DOCUMENT>\n<TYPE>EX-99.1\n<FILENAME>pr.htm\n"}});
        const std::optional<QList<Links::Link>> links = rig.wait(rig.client().filings({320193, "ACME CORP /DE/", "ACME"}));
        QVERIFY(links);
        const QString archive = rig.stub.base().toString() + "/Archives/edgar/data/320193/";
        // The order is fixed and not by date. The 8-K of 2024-05-02 gives two links, its exhibit
        // pr.htm and its own document e.htm. The 10-K/A is the newest filing of all but does not
        // stand in for the 10-K.
        const QList<Links::Link> expected{
            {"Earnings release", "Acme Corp earnings release", archive + "000032019324000002/pr.htm", "8-K, 2024-05-02"},
            {"10-K", "Acme Corp 10-K", archive + "000032019324000001/k.htm", "2024-02-01"},
            {"10-Q", "Acme Corp 10-Q", archive + "000032019324000003/q.htm", "2024-05-01"},
            {"8-K", "Acme Corp 8-K", archive + "000032019324000002/e.htm", "2024-05-02"}};
        QCOMPARE(*links, expected);
    }

    void filingsWithoutAnAnnualReportOrWithoutTheFileGiveEmptyOrNothing()
    {
        EdgarRig rig;
        // An amended 10-K/A does not count as the annual report, and without one the 8-K is not
        // linked either.
        rig.stub.script("/submissions/CIK0000000777.json",
                        {WebStub::Reply::json(submissions(R"("10-K/A","8-K")", R"("2024-01-01","2024-01-02")", R"("a","b")",
                                                          R"("a.htm","b.htm")"))});
        const std::optional<QList<Links::Link>> none = rig.wait(rig.client().filings({777, "Initech Inc", "INIT"}));
        // The file was read, so the answer is an empty list. Having no value at all is kept for a
        // file that could not be had.
        QVERIFY(none && none->isEmpty());
        QVERIFY(!rig.wait(rig.client().filings({12345, "Gone", "GONE"})).has_value()); // 404
    }

    void aRequestTheGateRefusesIsNeverSent()
    {
        EdgarRig rig;
        rig.allowed = false;
        // A good reply is ready, so the empty answer can be due only to the gate.
        rig.stub.script("/files/company_tickers.json", {WebStub::Reply::json(kAcmeList)});
        QVERIFY(!rig.wait(rig.client().companies()).has_value());
        QVERIFY(rig.stub.requests().isEmpty());
    }

    void aStalledServerIsGivenUpOnAfterFifteenSeconds()
    {
        EdgarRig rig;
        rig.stub.script("/files/company_tickers.json", {WebStub::Reply::json(kAcmeList)});
        rig.stub.holdNext("/files/company_tickers.json");
        QFuture<std::optional<Edgar::Listing>> pending = rig.client().companies();
        // The clock may move only once the request has reached the stub. Moved earlier, the
        // fifteen seconds could pass before the client began to wait.
        QTRY_COMPARE(rig.stub.requests().size(), 1);
        rig.clock.advance(std::chrono::seconds(15));
        QVERIFY(!rig.wait(pending).has_value());
        rig.stub.release();
    }
};

QTEST_MAIN(TestEdgar)
#include "tst_edgar.moc"
