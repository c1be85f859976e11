// The links engine against the web stub on a manual clock: each kind's lookup through the search service and
// the SEC's files, groups kept beside the page and read back after a restart without a request, six counted
// lookups a refresh, refreshes queued to the latest, a clear mid-refresh, Ollama's short path, the cost notice
// once per preset, a provider's failed search noted only by the search that failed, and privacy: nothing sent
// for a never-send notebook, and nothing more once it is marked so mid-refresh.
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/WebSearchKeys.h"
#include "AI/Links/LinksEngine.h"
#include "AI/Links/LinksFile.h"
#include "AI/Panel/CallQuestions.h"
#include "AI/Proactive/ProactiveRig.h"
#include "App/Operations/LibraryOperations.h"
#include "Support/WebStub.h"

#include <QtTest>

namespace {

// The fields of LinkEntity go in as kind, name, company, topic and the line of the page a name was
// found on; a person made here leaves the last two empty.
LinkEntity person(const QString &name, std::optional<QString> company = std::nullopt)
{
    return {QStringLiteral("person"), name, std::move(company), std::nullopt, std::nullopt};
}
LinkEntity company(const QString &name)
{
    return {QStringLiteral("company"), name, std::nullopt, std::nullopt, std::nullopt};
}
// A press entity has no name. It is told apart by company and topic, which together make the
// heading "Acme: funding".
LinkEntity press(const QString &company, const QString &topic)
{
    return {QStringLiteral("press"), std::nullopt, company, topic, std::nullopt};
}

// One row of the SEC's company list. The title is in the SEC's own capitals with a state suffix,
// so the heading "Acme Corp (ACME)" shows that the suffix is dropped, the case is softened and the
// ticker is added.
const QByteArray kList = R"({"0":{"cik_str":320193,"ticker":"ACME","title":"ACME CORP /DE/"}})";
// The lists run in parallel: the same index in each describes one filing. Here index 0 is the 10-K
// of February and index 1 the 10-Q of May.
const QByteArray kSubmissions =
    R"({"filings":{"recent":{"form":["10-K","10-Q"],"filingDate":["2024-02-01","2024-05-01"],)"
    R"("accessionNumber":["0000320193-24-000001","0000320193-24-000003"],"primaryDocument":["k.htm","q.htm"]}}})";

// Keeps what the engine hands over to be written, line by line, so a test can compare the exact
// text. The second argument is ignored.
class AddedLines : public NoCallQuestions {
public:
    QStringList lines;
    void add(const QString &line, const QString &) override { lines.append(line); }
};

// One engine with its surroundings: a page "p1" whose body names two attendees, a stub in place of
// every web host, and a list of added lines. A test scripts the stub, refreshes, then reads
// groups, notices and the stub's request log.
struct LinksRig : ProactiveRig {
    WebStub web;
    AddedLines questions;
    std::unique_ptr<LinksEngine> links;

    LinksRig() : ProactiveRig(Setup{QStringLiteral("Attendees: Jane Doe, Bob Smith"), {}, {}}) { restart(); }
    // The engine goes first, while the stub, the questions and the base rig it was given still
    // exist.
    ~LinksRig() { links.reset(); }

    Prefs &prefs() { return m.model.prefs(); }
    // Stands in for closing and reopening the app. Library, preferences, keys and stub stay as
    // they are, so whatever the new engine shows before a refresh was read from disk.
    void restart()
    {
        // The new engine is built before the assignment destroys the old one, so for a moment both
        // exist over the same library.
        links = std::make_unique<LinksEngine>(LinksEngine::Peers{m.model, *claude, *engine, prefs(), m.clock, transport,
                                                                 aiKeys, questions, ResearchHosts::at(web.base())});
    }
    // The user's AI is reached through a preset whose provider searches the web itself.
    void nativeSearch(const QString &preset, const QString &key)
    {
        // The preset must be set before the other two steps: the key is stored under it, and the
        // party asked for consent is worked out from the connection these preferences make active.
        prefs().set(QStringLiteral("ai.openai.preset"), preset);
        QVERIFY(AIKeys(aiKeys).setKey(key, OpenAIPreset::named(preset)));
        prefs().set(AIConsent::key(ConsentParty::of(AIConnection::active(AIConfig(prefs())), prefs())).value(), true);
    }
    // Gemini's model is one segment of the path the stub answers on.
    QByteArray geminiPath()
    {
        // Reads the model from the preferences as they stand, so call this after the preset is
        // set. The name is percent-encoded to stay a single path segment.
        const AIConfig config(prefs());
        return "/v1beta/models/" + QUrl::toPercentEncoding(config.model(claude->provider(), AITier::fast)) +
               ":generateContent";
    }
    // The search service has a key and a consent of its own, apart from those of the AI provider,
    // so a test can set up either route or both.
    void searchKey()
    {
        QVERIFY(WebSearchKeys(aiKeys).setKey(QStringLiteral("tvly-secret")));
        prefs().set(AIConsent::key(ConsentParty::webSearch()).value(), true);
    }
    void sec()
    {
        web.script("/files/company_tickers.json", {WebStub::Reply::json(kList)});
        // The company number is padded with zeros to ten digits in this address: 320193 becomes
        // CIK0000320193.
        web.script("/submissions/CIK0000320193.json", {WebStub::Reply::json(kSubmissions)});
    }
    void refresh(const QList<LinkEntity> &entities, const QString &page = QStringLiteral("p1"))
    {
        QFuture<void> done = links->refresh(page, entities);
        // Waiting runs the event loop, which the replies need in order to arrive. The ten seconds
        // are real time, not the rig's manual clock.
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
    }
    QStringList headings(const QString &page = QStringLiteral("p1"))
    {
        QStringList out;
        for (const Links::Group &group : links->groups(page))
            out.append(group.heading);
        return out;
    }
    QString linksFile()
    {
        // The path is worked out from the page's address and the library root whether or not the
        // file exists, so tests can also use it to show that the file is gone.
        const PageInfo page = m.model.library().snapshot().pagesByID.value(QStringLiteral("p1"));
        return LinksFile::path(page.url, m.model.library().snapshot().root).value();
    }
};

} // namespace

// Tests that need an engine build their own LinksRig, so no keys, groups or scripted replies pass
// from one to the next.
class TestLinksEngine : public QObject {
    Q_OBJECT

private slots:
    void eachKindIsLookedUpThroughTheSearchServiceAndKeptBesideThePage()
    {
        LinksRig rig;
        rig.searchKey();
        rig.sec();
        // The article lives on the stub itself, so reading its publisher also stays off the real
        // network.
        const QString article = rig.web.base().toString() + QStringLiteral("/news/acme-funding");
        // Replies are handed out in the order of the requests, so this list must follow the order
        // of the entities below: Jane Doe, Acme, then the press topic. Bob Smith takes none,
        // having no company.
        rig.web.script("/search", {WebStub::tavily({{"Jane Doe - VP - Acme | LinkedIn", "https://www.linkedin.com/in/janedoe", "Jane Doe. VP at Acme", {}, {}}}),
                                   WebStub::tavily({{"Acme Investor Relations", "https://investors.acme.com/", "", {}, {}}}),
                                   WebStub::tavily({{"Acme raises funding", article, "Acme closes its funding round", {}, {}},
                                                    {"Other", "file:///etc/passwd", "Acme funding", {}, {}}})});
        // The publisher named in the article's og:site_name tag becomes the link's detail, "Daily
        // Wire".
        rig.web.script("/news/acme-funding", {WebStub::Reply{200, {}, R"(<meta property="og:site_name" content="Daily Wire">)"}});
        rig.refresh({person("Jane Doe", "Acme"), company("Acme"), person("Bob Smith"), press("Acme", "funding")});

        const QList<Links::Group> groups = rig.links->groups(QStringLiteral("p1"));
        QCOMPARE(rig.headings(), (QStringList{"Jane Doe \u00B7 Acme", "Acme Corp (ACME)", "Bob Smith", "Acme: funding"}));
        QCOMPARE(groups.at(0).links.at(0).url, "https://www.linkedin.com/in/janedoe/"); // the profile's canonical address
        QCOMPARE(groups.at(1).links.at(0).label, "Investor relations");
        // The investor relations page from the search, plus the 10-K and the 10-Q from the SEC's
        // files.
        QCOMPARE(groups.at(1).links.size(), 3);
        QCOMPARE(groups.at(2).note, "Add their company to find a link");
        QCOMPARE(groups.at(3).links.at(0).url, article);
        QCOMPARE(groups.at(3).links.at(0).detail, "Daily Wire");
        QCOMPARE(rig.links->lookups(), 4);
        QVERIFY(!rig.links->notice(QStringLiteral("p1")));
        QVERIFY(QFileInfo::exists(rig.linksFile()));
        const QList<StubRequest> searches = rig.web.requestsTo("/search");
        QCOMPARE(searches.size(), 3); // the person without a company searched nothing
        // The request body is JSON, so the quotes around the name and the company appear with
        // backslashes before them.
        QVERIFY(searches.at(0).body.contains(R"(\"Jane Doe\" \"Acme\" LinkedIn)"));

        const qsizetype sent = rig.web.requests().size();
        rig.restart();
        // The new engine has not been refreshed yet, so these four groups come from the file
        // beside the page.
        QCOMPARE(rig.headings().size(), 4);
        rig.refresh({person("Jane Doe", "Acme"), company("Acme")});
        QCOMPARE(rig.web.requests().size(), sent); // found once, never searched again
        // The page shows the groups of its latest refresh: Bob Smith and the press topic were not
        // asked for this time and drop out.
        QCOMPARE(rig.headings(), (QStringList{"Jane Doe \u00B7 Acme", "Acme Corp (ACME)"}));
    }

    void anArticleIsReadOnlyToItsCap_data()
    {
        QTest::addColumn<qsizetype>("publisherAt");
        QTest::addColumn<QString>("detail");
        // The cap counts bytes of the reply, the publisher tag being 60 of them.
        QTest::newRow("ending just inside") << qsizetype(600000 - 80) << QStringLiteral("Late Wire");
        // The tag begins at byte 600,010, after the cap, so no publisher is found and the detail
        // falls back to the article's host, which is the stub's address.
        QTest::newRow("starting past it") << qsizetype(600000 + 10) << QStringLiteral("127.0.0.1");
        // The publisher lies five times as far in as the cap, in a reply of about 3.4 million
        // bytes.
        QTest::newRow("far past it") << qsizetype(3000000) << QStringLiteral("127.0.0.1");
    }
    void anArticleIsReadOnlyToItsCap()
    {
        QFETCH(qsizetype, publisherAt);
        QFETCH(QString, detail);
        LinksRig rig;
        rig.searchKey();
        const QString article = rig.web.base().toString() + QStringLiteral("/news/long");
        rig.web.script("/search", {WebStub::tavily({{"Acme raises funding", article, "Acme closes its round", {}, {}}})});
        // The opening tags are 12 bytes long, so with that much less filler the publisher tag
        // starts exactly at publisherAt.
        QByteArray page = "<html><body>" + QByteArray(publisherAt - 12, 'x');
        page += R"(<meta property="og:site_name" content="Late Wire">)";
        // The tail takes even the first row's reply to about a million bytes, well over the cap.
        // That row therefore shows that a long article is read up to the cap, not refused for its
        // length.
        page += QByteArray(400000, 'y') + "</body></html>";
        rig.web.script("/news/long", {WebStub::Reply{200, {{"Content-Type", "text/html"}}, page}});
        rig.refresh({press("Acme", "funding")});

        const QList<Links::Group> groups = rig.links->groups(QStringLiteral("p1"));
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).links.size(), 1);
        QCOMPARE(groups.at(0).links.at(0).detail, detail);
    }

    void aProvidersSourceIsFollowedThroughItsRedirectOnlyOverTheWeb_data()
    {
        // The source is what the provider cites and url is where the link must lead. An empty url
        // means that no link may come of it.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("detail");
        // The link takes the address and the publisher of the page the redirect ends on.
        QTest::newRow("redirect on the web") << "/redirect/news" << "/news/landed" << std::optional<QString>("Landed Wire");
        // A redirect that leaves the web is not followed: the link keeps the provider's own
        // address, with its host as the detail.
        QTest::newRow("redirect to a file") << "/redirect/file" << "/redirect/file" << std::optional<QString>("127.0.0.1");
        // The detail is not compared in this row, because the test returns once it has seen that
        // there is no link.
        QTest::newRow("a file address") << "file:///etc/passwd" << QString() << std::optional<QString>();
    }
    void aProvidersSourceIsFollowedThroughItsRedirectOnlyOverTheWeb()
    {
        QFETCH(QString, source);
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, detail);
        LinksRig rig;
        // This comes before geminiPath() is called, since the model in that path is read from the
        // preferences set here.
        rig.nativeSearch(QStringLiteral("gemini"), QStringLiteral("g-secret"));
        const QString base = rig.web.base().toString();
        // The stub's address is known only at run time, so rows give a bare path and the base is
        // added here. A full address such as the file one is used as it stands.
        const QString address = source.startsWith(u'/') ? base + source : source;
        rig.web.script(rig.geminiPath(), {WebStub::gemini({"DONE"}, {{"Acme raises funding", address}})});
        // All three pages are scripted for each row; the row's source decides which of them is
        // asked for.
        rig.web.script("/redirect/news", {WebStub::Reply{302, {{"Location", (base + "/news/landed").toUtf8()}}, {}}});
        rig.web.script("/redirect/file", {WebStub::Reply{302, {{"Location", "file:///etc/passwd"}}, {}}});
        rig.web.script("/news/landed", {WebStub::Reply{200, {}, R"(<meta property="og:site_name" content="Landed Wire">)"}});
        rig.refresh({press("Acme", "funding")});

        const QList<Links::Group> groups = rig.links->groups(QStringLiteral("p1"));
        QCOMPARE(groups.size(), 1);
        if (url.isEmpty()) {
            QVERIFY(groups.at(0).links.isEmpty());
            QCOMPARE(groups.at(0).note, "No confident match");
            QCOMPARE(rig.web.requests().size(), 1); // the provider alone
            return;
        }
        // The redirect is checked with HEAD before anything is read from where it leads.
        const QList<StubRequest> checked = rig.web.requestsTo(source.toUtf8());
        QVERIFY(!checked.isEmpty());
        QCOMPARE(checked.first().method, QByteArray("HEAD"));
        QCOMPARE(groups.at(0).links.size(), 1);
        QCOMPARE(groups.at(0).links.at(0).url, base + url);
        QCOMPARE(groups.at(0).links.at(0).detail, detail);
    }

    void aRefreshMakesAtMostSixCountedLookups()
    {
        LinksRig rig;
        rig.searchKey();
        // With the SEC's list failing, no company is settled by the first refresh, so the second
        // has all nine to look up again.
        rig.web.script("/files/company_tickers.json", {WebStub::Reply{503, {}, "busy"}});
        QList<LinkEntity> nine;
        for (int i = 0; i < 9; ++i)
            nine.append(company(QStringLiteral("Company %1").arg(i)));
        nine.insert(3, person("Jane Doe")); // no company: not counted
        rig.refresh(nine);
        QCOMPARE(rig.links->lookups(), 7);
        // The count runs on across refreshes: 13 less the 7 from before makes six new lookups for
        // nine companies.
        rig.refresh(nine);
        QCOMPARE(rig.links->lookups(), 13); // the SEC failed: each is looked up again, six at most
    }

    void refreshesQueueToTheLatestAndAClearStopsOneMidway()
    {
        LinksRig rig;
        rig.searchKey();
        rig.web.script("/search", {WebStub::tavily({})});
        // Holding the reply keeps the first refresh under way, so the next two calls are sure to
        // find it running.
        rig.web.holdNext("/search");
        QFuture<void> first = rig.links->refresh(QStringLiteral("p1"), {person("Jane Doe", "Acme")});
        QTRY_COMPARE(rig.web.requests().size(), 1);
        QVERIFY(rig.links->searching(QStringLiteral("p1")));
        // A refresh that has to queue returns a finished future at once. Bob Smith waits here
        // until the next call puts Carol White in his place.
        QVERIFY(rig.links->refresh(QStringLiteral("p1"), {person("Bob Smith", "Initech")}).isFinished());
        QVERIFY(rig.links->refresh(QStringLiteral("p1"), {person("Carol White", "Globex")}).isFinished());
        rig.web.release();
        // The first future finishes only after the queued refresh has run too, so Carol White's
        // group can be checked straight away.
        QVERIFY(QTest::qWaitFor([&] { return first.isFinished(); }, 10000));
        QCOMPARE(rig.headings(), (QStringList{"Carol White \u00B7 Globex"}));
        // Jane Doe and Carol White. Bob Smith was replaced while queued and was never looked up.
        QCOMPARE(rig.links->lookups(), 2);

        rig.web.holdNext("/search");
        // Two people are needed, so that one lookup is still to come when the page is cleared
        // during the other.
        QFuture<void> cleared = rig.links->refresh(QStringLiteral("p1"), {person("Dan Brown", "Acme"), person("Eve Stone", "Acme")});
        // The third request is Dan Brown's, after Jane Doe's and Carol White's. Eve Stone's would
        // be a fourth.
        QTRY_COMPARE(rig.web.requests().size(), 3);
        rig.links->clear(QStringLiteral("p1"));
        // The file goes at once, while the request is still held.
        QVERIFY(!QFileInfo::exists(rig.linksFile()));
        rig.web.release();
        QVERIFY(QTest::qWaitFor([&] { return cleared.isFinished(); }, 10000));
        QCOMPARE(rig.web.requests().size(), 3); // stopped after the lookup under way
        QVERIFY(!rig.links->searching(QStringLiteral("p1")));
        // The reply that came in after the clear must not write the file back.
        QVERIFY(!QFileInfo::exists(rig.linksFile()));
        QVERIFY(rig.links->groups(QStringLiteral("p1")).isEmpty());
    }

    void aNeverSendNotebookSendsNothingEvenWhenMarkedMidway()
    {
        LinksRig rig;
        rig.searchKey();
        rig.web.script("/search", {WebStub::tavily({})});
        rig.m.model.operations().setAIPrivateNotebook(QStringLiteral("nb"), true);
        // The notebook is marked before the refresh, which then ends with no request and no group.
        rig.refresh({person("Jane Doe", "Acme")});
        QVERIFY(rig.web.requests().isEmpty());
        QVERIFY(rig.links->groups(QStringLiteral("p1")).isEmpty());

        rig.m.model.operations().setAIPrivateNotebook(QStringLiteral("nb"), false);
        rig.web.holdNext("/search");
        // Three entities leave two still to look up when the notebook is marked during the first.
        QFuture<void> done = rig.links->refresh(QStringLiteral("p1"), {person("Jane Doe", "Acme"), person("Bob Smith", "Acme"),
                                                                       company("Acme")});
        QTRY_COMPARE(rig.web.requests().size(), 1);
        rig.m.model.operations().setAIPrivateNotebook(QStringLiteral("nb"), true);
        rig.web.release();
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 10000));
        // Still the one request already under way when the mark was set: neither Bob Smith nor
        // Acme was asked about.
        QCOMPARE(rig.web.requests().size(), 1);
        // Even the answer to that request is not kept.
        QVERIFY(!QFileInfo::exists(rig.linksFile()));
    }

    void withOllamaAndNoWebOnlyPlaceholdersAndTheNoticeAreKept()
    {
        LinksRig rig;
        rig.searchKey(); // a stored key does not change Ollama's answer
        rig.claude->setProvider(AIProviderKind::ollama);
        rig.refresh({person("Jane Doe", "Acme"), person("Bob Smith"), company("Acme")});
        QVERIFY(rig.web.requests().isEmpty());
        QCOMPARE(rig.links->notice(QStringLiteral("p1")), LinksEngine::localNotice());
        const QList<Links::Group> groups = rig.links->groups(QStringLiteral("p1"));
        // Jane Doe has a company and gets a placeholder. Bob Smith without one, and the company
        // Acme, get no group at all.
        QCOMPARE(groups.size(), 1);
        // Provisional marks a link put together from the name and not found by a search.
        QCOMPARE(groups.at(0).provisional, true);
        // The address is a LinkedIn people search for name and company, with each space written as
        // %20. The second condition accepts the same keywords anywhere in the address.
        QVERIFY(groups.at(0).links.at(0).url.startsWith("https://www.linkedin.com/search/results/people/?keywords=Jane%20Doe%20Acme")
                || groups.at(0).links.at(0).url.contains("keywords=Jane%20Doe%20Acme"));
        QCOMPARE(rig.links->lookups(), 0);
    }

    void aProvidersFailedSearchIsNotedOnlyByTheSearchThatFailed()
    {
        LinksRig rig;
        rig.prefs().set(QStringLiteral("ai.openai.preset"), QStringLiteral("claude"));
        QVERIFY(AIKeys(rig.aiKeys).setKey(QStringLiteral("sk-secret"), OpenAIPreset::named(QStringLiteral("claude"))));
        rig.prefs().set(AIConsent::key(ConsentParty::of(AIConnection::active(AIConfig(rig.prefs())), rig.prefs())).value(), true);
        // The provider refuses the key, so the search fails before it can find anything.
        rig.web.script("/v1/messages", {WebStub::failure(401, R"({"error":{"type":"authentication_error"}})")});
        rig.refresh({person("Jane Doe", "Acme")});
        const QList<Links::Group> noted = rig.links->groups(QStringLiteral("p1"));
        QCOMPARE(noted.size(), 1);
        // The failure is told in the group's own note, so the group is shown although it has no
        // link.
        QVERIFY(noted.at(0).note && !noted.at(0).note->isEmpty());

        rig.searchKey();
        rig.web.script("/search", {WebStub::Reply{500, {}, "down"}});
        // A second page is used, so the group noted on the first cannot be mistaken for the
        // outcome of this search.
        rig.refresh({person("Bob Smith", "Acme")}, QStringLiteral("p2"));
        QVERIFY(rig.links->groups(QStringLiteral("p2")).isEmpty()); // no group, and not the earlier sentence
    }

    void theCostNoticeShowsOncePerPreset()
    {
        LinksRig rig;
        rig.prefs().set(QStringLiteral("ai.openai.preset"), QStringLiteral("claude"));
        QVERIFY(AIKeys(rig.aiKeys).setKey(QStringLiteral("sk-secret"), OpenAIPreset::named(QStringLiteral("claude"))));
        rig.prefs().set(AIConsent::key(ConsentParty::of(AIConnection::active(AIConfig(rig.prefs())), rig.prefs())).value(), true);
        // The search succeeds and finds no sources. The notice is about the provider being used,
        // not about what it found.
        rig.web.script("/v1/messages", {WebStub::anthropic(QStringLiteral("DONE"), {})});
        rig.refresh({person("Jane Doe", "Acme")});
        QVERIFY(rig.links->notice(QStringLiteral("p1")).value_or(QString()).startsWith("Links search the web through "));
        // Another person makes a new search necessary, through the same preset and on the same
        // page. The notice must be gone, not left over from the first refresh.
        rig.refresh({person("Bob Smith", "Acme")});
        QVERIFY(!rig.links->notice(QStringLiteral("p1")));
    }

    void aPassHandsOnWhatTheBodyNamesAndThePeopleTypedInIt()
    {
        // Three things are tried in one body: a line listing attendees, a company named in plain
        // text, and a name that stands only below the Transcript heading.
        const QString body = QStringLiteral("Attendees: Jane Doe, Bob Smith\nAcme call\n## Transcript\nCarol White\n");
        const std::optional<QList<LinkEntity>> entities =
            LinksEngine::pageEntities(QList<LinkEntity>{person("Jane Doe"), person("Zed Zulu", "Acme"), company("Acme")}, body,
                                      QStringLiteral("Globex"));
        QVERIFY(entities);
        // Jane Doe is named in the body and takes the company passed in, Globex. Zed Zulu is not
        // named and drops out. Bob Smith is added from the attendees line, which he carries as his
        // last field. Carol White, below the transcript heading, is not added.
        QCOMPARE(*entities, (QList<LinkEntity>{{"person", "Jane Doe", "Globex", std::nullopt, std::nullopt},
                                               company("Acme"),
                                               {"person", "Bob Smith", "Globex", std::nullopt, "Attendees: Jane Doe, Bob Smith"}}));
        // With no entities handed over and nobody listed in the body, the answer is no list at
        // all, not an empty one.
        QVERIFY(!LinksEngine::pageEntities(std::nullopt, QStringLiteral("Nobody here"), std::nullopt));
    }

    void addWritesOneSafeLineAndOpenTakesOnlyWebAddresses()
    {
        LinksRig rig;
        rig.links->add({"Investor relations", "Acme [Corp] IR", "https://ir.acme.com/a b(c)", std::nullopt}, QStringLiteral("p1"));
        rig.links->add({"News", "Title", "file:///etc/passwd", std::nullopt}, QStringLiteral("p1"));
        // Square brackets in the title would end the Markdown link's text early, so they become
        // round ones. In the address the space and the round brackets are percent-encoded, as a
        // closing bracket would end the link. The file address added no line.
        QCOMPARE(rig.questions.lines, QStringList{"Investor relations: [Acme (Corp) IR](https://ir.acme.com/a%20b%28c%29)\n"});
        QStringList opened;
        QObject::connect(&rig.m.model.pageActions(), &PageActions::webLinkOpenRequested, [&](const QString &url) { opened.append(url); });
        // An address that is not on the web raises no signal, so only the next one reaches the
        // list.
        rig.links->open({"News", "t", "javascript:alert(1)", std::nullopt});
        rig.links->open({"News", "t", "https://acme.com/news", std::nullopt});
        QCOMPARE(opened, QStringList{"https://acme.com/news"});
    }
};

QTEST_MAIN(TestLinksEngine)
#include "tst_linksengine.moc"
