/*
 * Checks how typed search text is parsed and a few small helpers around queries and results,
 * without opening an index. The parser is tested through a table of inputs, each parsed query
 * being turned into a short string so that a whole result can be compared at once. Further tests
 * cover the terms to reveal in a page, when a query counts as empty, how the first match is cut
 * from a snippet, and the stored words for scopes and sorts.
 */
#include "Index/SearchQuery.h"

#include <QTest>

// Lets the data table below hold a SearchQuery as a column; it has to stand outside any namespace.
Q_DECLARE_METATYPE(SearchQuery)

namespace {

// A compact picture of a parsed query: groups as [a, b*], phrases in quotes, title items as title:x.
QString picture(const ParsedQuery &parsed)
{
    auto item = [](const ParsedQuery::Item &i) {
        QString text = i.isWord() ? i.text() : u'"' + i.text() + u'"';
        // The star follows the closing quote and the column goes in front of everything, so a last
        // title word reads title:Plan*.
        if (i.isLast)
            text += u'*';
        if (i.column)
            text = *i.column + u':' + text;
        return text;
    };
    QStringList groups;
    for (const auto &group : parsed.groups) {
        QStringList items;
        for (const auto &i : group)
            items.append(item(i));
        groups.append(u'[' + items.join(QStringLiteral(", ")) + u']');
    }
    QStringList negatives;
    for (const auto &i : parsed.negatives)
        negatives.append(item(i));
    QString out = groups.join(u' ');
    // Each excluded item gets a space and a minus in front. With no groups the string then starts
    // with a space, which trimmed() removes.
    if (!negatives.isEmpty())
        out += QStringLiteral(" -") + negatives.join(QStringLiteral(" -"));
    if (!parsed.tags.isEmpty())
        out += QStringLiteral(" tags ") + parsed.tags.join(u',');
    return out.trimmed();
}

} // namespace

class TestSearchQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theQueryLanguageReadsTypedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("words, last a prefix") << "meeting notes" << "[meeting] [notes*]";
        QTest::newRow("phrase then word") << "\"next steps\" budget" << "[\"next steps\"] [budget*]";
        QTest::newRow("OR chain") << "plan OR budget OR roadmap" << "[plan, budget, roadmap*]";
        QTest::newRow("title, exclusion, tag") << "title:plan -old tag:Work" << "[title:plan] -old tags work";
        QTest::newRow("excluded phrase") << "-\"old notes\" report" << "[report*] -\"old notes\"";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("spaces") << "   " << "";
        QTest::newRow("dots") << "..." << "";
        QTest::newRow("lone minus") << "-" << "";
        QTest::newRow("double minus") << "--" << "";
        QTest::newRow("lone quote") << "\"" << "";
        QTest::newRow("leading OR") << "OR budget" << "[budget*]";
        // No star here: the last token is the OR, so budget is not the word still being typed.
        QTest::newRow("trailing OR") << "budget OR" << "[budget]";
        QTest::newRow("OR OR") << "plan OR OR budget" << "[plan, budget*]";
        // A tag goes to its own list and leaves the OR waiting, so plan and budget still share a
        // group.
        QTest::newRow("tag keeps OR pending") << "plan OR tag:x budget" << "[plan, budget*] tags x";
        QTest::newRow("dropped token keeps OR pending") << "plan OR . budget" << "[plan, budget*]";
        // An excluded item does take the waiting OR, but lands among the negatives instead of in
        // plan's group.
        QTest::newRow("negative uses up OR") << "plan OR -budget" << "[plan] -budget";
        QTest::newRow("lower-case or is a word") << "plan or budget" << "[plan] [or] [budget*]";
        // A quote left open runs to the end of the text. Phrases never get the prefix star in
        // these rows, even in last place.
        QTest::newRow("unclosed quote") << "x \"budget plan" << "[x] [\"budget plan\"]";
        QTest::newRow("token after closing mark") << "\"a b\"c" << "[\"a b\"] [c*]";
        QTest::newRow("Title:") << "Title:Plan" << "[title:Plan*]";
        QTest::newRow("TITLE:") << "TITLE:plan" << "[title:plan*]";
        // With nothing right after the colon the field is dropped, and plan becomes an ordinary
        // word.
        QTest::newRow("empty title field") << "title: plan" << "[plan*]";
        QTest::newRow("excluded title") << "-title:archive" << "-title:archive";
        QTest::newRow("no negation after a field") << "title:-archive" << "[title:-archive*]";
        QTest::newRow("tag with hash") << "tag:#Work" << "tags work";
        QTest::newRow("empty tag") << "tag:" << "";
        // Excluding a tag is not supported: the token vanishes and does not turn into a word or a
        // wanted tag.
        QTest::newRow("negated tag") << "-tag:work" << "";
        // Quotes only hold the space together; the tag: prefix and a leading minus are still read
        // inside them.
        QTest::newRow("quoted tag with space") << "\"tag:my tag\"" << "tags my tag";
        QTest::newRow("quoted negation") << "\"-old notes\"" << "-\"old notes\"";
        QTest::newRow("hyphen word") << "foo-bar" << "[foo-bar*]";
        QTest::newRow("ampersand") << "R&D" << "[R&D*]";
        QTest::newRow("time of day") << "10:30" << "[10:30*]";
        // Only title: and tag: act as fields here; with any other name the whole token stays one
        // word, colon included.
        QTest::newRow("other field name") << "due:friday" << "[due:friday*]";
        QTest::newRow("quoted word") << "\"budget\"" << "[\"budget\"]";
        QTest::newRow("only the last word") << "meet notes" << "[meet] [notes*]";
        QTest::newRow("dropped last token") << "meet ." << "[meet]";
        QTest::newRow("negative last token") << "meet -x" << "[meet] -x";
        QTest::newRow("quote inside words") << "say \"hi\"there" << "[say] [\"hi\"] [there*]";
        // OR joins only when typed bare: in quotes it is a phrase, after a minus an excluded word.
        QTest::newRow("quoted OR is a word") << "plan \"OR\" budget" << "[plan] [\"OR\"] [budget*]";
        QTest::newRow("excluded OR") << "plan -OR" << "[plan] -OR";
        QTest::newRow("line breaks separate") << "alpha\nbeta" << "[alpha] [beta*]";
        QTest::newRow("accents kept as typed") << "Café" << "[Café*]";
    }
    void theQueryLanguageReadsTypedText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(picture(ParsedQuery(text)), expected);
    }

    void revealTermsAreTheGroupsTermsAsTyped()
    {
        // Excluded items and tags are left out, since they name nothing to show in the page. The
        // title: prefix goes, capitals stay.
        QCOMPARE(ParsedQuery(u"-old title:Plan tag:x \"Next Steps\"").revealTerms(),
                 QStringList({"Plan", "Next Steps"}));
    }

    void anEmptyQueryIsOneWithNothingToSearch_data()
    {
        QTest::addColumn<SearchQuery>("query");
        QTest::addColumn<bool>("empty");
        SearchQuery q;
        QTest::newRow("defaults") << q << true;
        // Scope, sort and limit only shape a search, so setting them does not make the query
        // non-empty. Each row copies q as it is then, so the text rows below carry these settings
        // too.
        q.scope = SearchQuery::Scope::page;
        q.scopeID = "p1";
        q.sort = SearchQuery::Sort::title;
        q.limit = 5;
        QTest::newRow("scope, sort, limit only") << q << true;
        // Tab, no-break space and em space: blank in the wider Unicode sense, not just the plain
        // space.
        q.text = " \t\u00a0\u2003";
        QTest::newRow("horizontal white space") << q << true;
        q.text = "\n";
        QTest::newRow("a line break") << q << false;
        // isEmpty looks at the typed text, not at the parse: "..." parses to nothing, yet the
        // query is not empty.
        q.text = "...";
        QTest::newRow("punctuation") << q << false;
        SearchQuery t;
        t.tags = {"x"};
        QTest::newRow("a tag") << t << false;
        SearchQuery d;
        d.modifiedTo = QDateTime::currentDateTimeUtc();
        QTest::newRow("a date") << d << false;
        SearchQuery o;
        o.hasOpenTodos = true;
        QTest::newRow("open to-dos") << o << false;
    }
    void anEmptyQueryIsOneWithNothingToSearch()
    {
        QFETCH(SearchQuery, query);
        QFETCH(bool, empty);
        QCOMPARE(query.isEmpty(), empty);
    }

    void theFirstMatchIsTheTextBetweenTheFirstMarks_data()
    {
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QString>("match");
        QTest::newRow("two matches") << "a \x02Plan\x03 b \x02x\x03" << "Plan";
        QTest::newRow("no start") << "plain text" << "<none>";
        QTest::newRow("no end") << "a \x02open" << "<none>";
        // The literal is split because b is a hex digit and would otherwise be read as part of the
        // \x02 escape. The end mark before the start is passed over, so the match is "b".
        QTest::newRow("end before start") << "\x03 a \x02" "b\x03" << "b";
    }
    void theFirstMatchIsTheTextBetweenTheFirstMarks()
    {
        QFETCH(QString, snippet);
        QFETCH(QString, match);
        SearchResult result;
        result.snippet = snippet;
        QCOMPARE(result.firstMatch().value_or(QStringLiteral("<none>")), match);
    }

    void scopesAndSortsReadTheirStoredWords()
    {
        // Walking the full lists means a value added there without a matching stored word fails
        // here.
        for (const auto scope : allScopes())
            QCOMPARE(scopeFromRaw(toRaw(scope)), scope);
        for (const auto sort : allSorts())
            QCOMPARE(sortFromRaw(toRaw(sort)), sort);
        // Stored words are matched with their exact case, and an unknown word gives nothing
        // instead of a default.
        QCOMPARE(scopeFromRaw(u"All"), std::nullopt);
        QCOMPARE(sortFromRaw(u"rank"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSearchQuery)
#include "tst_searchquery.moc"
