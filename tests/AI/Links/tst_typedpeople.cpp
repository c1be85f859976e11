// The people typed into a note, found by line rules: attendee lines, a name with a dash, a role, parentheses or
// commas, a name alone; what is no name or no company; the first mention winning; and the company a section
// or notebook stands for. The name tagger's word lists decide who is a person.
#include "AI/Links/NameTagger.h"
#include "AI/Links/TypedPeople.h"

#include <QtTest>

namespace {

using People = QList<QPair<QString, QString>>; // name, company ("" for none)

// A missing name or company becomes an empty text, so a row can state its people as plain pairs.
People people(const QList<LinkEntity> &found)
{
    People out;
    for (const LinkEntity &e : found)
        out.append({e.name.value_or(QString()), e.company.value_or(QString())});
    return out;
}

} // namespace

class TestTypedPeople : public QObject {
    Q_OBJECT

private slots:
    void linesGiveTheirPeople_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<People>("expected");
        // The test passes "Globex" as the company the note stands for. Bob Smith names none and
        // gets it, while in Carol White's parentheses the role is skipped and the company after it
        // is taken.
        QTest::newRow("attendees") << "Attendees: Jane Doe (Acme), Bob Smith, Carol White (CTO, Initech)"
                                   << People{{"Jane Doe", "Acme"}, {"Bob Smith", "Globex"}, {"Carol White", "Initech"}};
        // The list marker, the asterisks and the full stop after "Corp" all have to go, or they
        // would end up in the name or the company.
        QTest::newRow("marker, emphasis, dash, at") << "- **Jane Doe** \u2013 CFO at Acme Corp." << People{{"Jane Doe", "Acme Corp"}};
        // What follows the dash is not always a company: a role on its own, or the month in the
        // next row, leaves the person with Globex.
        QTest::newRow("a role alone is no company") << "Jane Doe - Head of Sales" << People{{"Jane Doe", "Globex"}};
        QTest::newRow("a month is no company") << "Jane Doe - March 2024" << People{{"Jane Doe", "Globex"}};
        QTest::newRow("role at company") << "Jane Doe, VP Sales at Acme" << People{{"Jane Doe", "Acme"}};
        QTest::newRow("role then company") << "Jane Doe, CEO, Acme" << People{{"Jane Doe", "Acme"}};
        QTest::newRow("a list of names") << "Jane Doe, Bob Smith" << People{{"Jane Doe", "Globex"}, {"Bob Smith", "Globex"}};
        QTest::newRow("a task box") << "1. [x] Bob Smith (Acme)" << People{{"Bob Smith", "Acme"}};
        // The names keep their accents as typed. Çelik Demir is absent from the expected people
        // because Çelik is not a known given name, as the table for given names further down
        // shows.
        QTest::newRow("attendees with accents keep them")
            << QString::fromUtf8("Attendees: José Silva, Zoë Adams, André Roy, Çelik Demir")
            << People{{QString::fromUtf8("José Silva"), "Globex"}, {QString::fromUtf8("Zoë Adams"), "Globex"},
                      {QString::fromUtf8("André Roy"), "Globex"}};
        // The first line already gave Jane Doe the fallback company, and the Acme of the later
        // line does not replace it.
        QTest::newRow("first mention wins") << "Jane Doe\nJane Doe - CFO at Acme" << People{{"Jane Doe", "Globex"}};
        QTest::newRow("a fence's inner line counts") << "```\nJane Doe\n```" << People{{"Jane Doe", "Globex"}};
        // These lines give nobody: headings, quotes and table rows, a name with an address behind
        // it, an initial, organizations, a place and common note titles.
        for (const char *nobody : {"Next Steps", "Action Items", "Quarterly Review", "Acme Inc", "With Jane Doe", "J. Smith",
                                   "Ana de la Cruz", "# Jane Doe", "> Jane Doe", "| Jane Doe |", "Jane Doe https://x.com",
                                   "Acme Robotics", "New York", ""})
            QTest::newRow(*nobody ? nobody : "empty text") << QString::fromUtf8(nobody) << People{};
    }
    void linesGiveTheirPeople()
    {
        QFETCH(QString, text);
        QFETCH(People, expected);
        // "Globex" is the fallback that shows in the rows wherever a line names no company.
        QCOMPARE(people(TypedPeople::find(text, QStringLiteral("Globex"))), expected);
    }

    void aPersonQuotesTheWholeLineAsTyped()
    {
        const QString line = QStringLiteral("  - Attendees: Jane Doe, Bob Smith");
        // With no fallback the company stays unset. The line before ends in \r\n, so this also
        // checks that the split leaves no stray character in the quote.
        const QList<LinkEntity> found = TypedPeople::find(QStringLiteral("intro\r\n") + line, std::nullopt);
        QCOMPARE(found.size(), 2);
        // The quote is the whole line with its indent and marker, not just the part with the name,
        // and it belongs to the second person on the line as well.
        QCOMPARE(found.at(1).quote, line);
        QCOMPARE(found.at(1).kind, "person");
        QVERIFY(!found.at(1).company);
        QVERIFY(!found.at(1).topic);
    }

    void aContainerStandsForACompanyUnlessItIsGeneric_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("notebook");
        QTest::addColumn<QString>("company");
        QTest::newRow("section") << "Acme" << "Work" << "Acme";
        // A generic section name passes the question on to the notebook.
        QTest::newRow("generic section, notebook") << "Meetings" << "Initech" << "Initech";
        // The notebook is empty in these rows, so a generic section leaves no company at all. The
        // possessive is recognized with a straight and with a curly apostrophe.
        for (const char *generic : {"Quick Notes", "Jane's notebook", "Jane\u2019s notebook", "Acme calls", "from Bob", "Q3 2024"})
            QTest::newRow(generic) << QString::fromUtf8(generic) << "" << "";
    }
    void aContainerStandsForACompanyUnlessItIsGeneric()
    {
        QFETCH(QString, section);
        QFETCH(QString, notebook);
        QFETCH(QString, company);
        // The empty column stands for a section without a notebook, which the function takes as no
        // value rather than as an empty name.
        QCOMPARE(TypedPeople::containerCompany(section, notebook.isEmpty() ? std::nullopt : std::optional(notebook))
                     .value_or(QString()),
                 company);
    }

    void aGivenNameIsKnownWhateverItsCaseAndAccents_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("given");
        QTest::newRow("as the list has it") << "Jose" << true;
        for (const char *name : {"José", "JOSÉ", "Zoë", "André", "Renée"})
            QTest::newRow(name) << QString::fromUtf8(name) << true;
        // Here the accent is a separate character after the e (U+0301), and the word must match
        // just as the single character é does.
        QTest::newRow("decomposed accent") << QString::fromUtf8("Jose\u0301") << true;
        // Ignoring accents helps only words that are on the list: neither this word nor the next
        // one becomes a name by losing them.
        QTest::newRow("no name, accents or not") << QString::fromUtf8("Çelik") << false;
        QTest::newRow("an accent does not make a name") << QString::fromUtf8("Budgét") << false;
    }
    void aGivenNameIsKnownWhateverItsCaseAndAccents()
    {
        QFETCH(QString, word);
        QFETCH(bool, given);
        QCOMPARE(NameTagger::isGivenName(word), given);
    }

    void theTaggerKnowsPeoplePlacesAndOrganizations()
    {
        using NameTagger::Tag;
        const QList<NameTagger::Token> tokens =
            NameTagger::tag(QStringLiteral("I met Jane Doe of Acme Holdings in New York today."));
        // Neighbouring words of one name form a single token, the tokens follow the order of the
        // text, and words without a tag, such as "met" and "today", give none.
        QCOMPARE(tokens, (QList<NameTagger::Token>{{"Jane Doe", Tag::personalName},
                                                   {"Acme Holdings", Tag::organizationName},
                                                   {"New York", Tag::placeName}}));
        // A lower-case "van" inside the name is accepted here, whereas the line "Ana de la Cruz"
        // gives nobody in the table above.
        QVERIFY(TypedPeople::isPersonName(QStringLiteral("Ludwig van Beethoven")));
        QVERIFY(!TypedPeople::isPersonName(QStringLiteral("Texas Instruments Inc")));
        QVERIFY(!TypedPeople::isPersonName(QStringLiteral("Acme Robotics")));
    }
};

QTEST_MAIN(TestTypedPeople)
#include "tst_typedpeople.moc"
