// The link rules' work beside the least work the same job needs, in one run. Its rows: the SEC's company list of
// 12,000 registrants read, sorted and matched for 200 names, against the JSON reader over the same bytes and
// one fold of each title; the publication date and publisher of 200 article pages of 600 KB (as much of an
// article as is read), against each pattern the page reader names run once over the same pages through the
// same regular-expression engine; the typed people of 5,000 note lines, against the six line patterns over
// the same cleaned lines; and the GUI thread's longest gap while 4,000 pieces of a report stream into a shown
// research card and the SEC's list of 10 MB is fetched and read, against an idle thread's. The article pages are of four kinds, the date in JSON-LD, in a meta tag, in a time
// element or only in the address, so every source is passed over somewhere. Both sides of a row run on this
// one thread, round for round in turn, timed by the thread's processor clock, and the best round of each is
// compared, so a machine busy with other work slows both alike.
#include "BenchFigures.h"

#include "AI/Backends/WebSearchKeys.h"
#include "AI/Links/Edgar.h"
#include "AI/Panel/CallQuestions.h"
#include "AI/Research/ResearchEngine.h"
#include "AI/Research/ResearchKindRules.h"
#include "AI/Research/ResearchRequests.h"
#include "AI/Service/ClaudeService.h"
#include "App/Shell/AppModel.h"
#include "GapMeter.h"
#include "StubAI.h"
#include "Net/HTTPTransport.h"
#include "OnePageLibrary.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "Support/ScriptedSession.h"
#include "Support/WebStub.h"
#include "UI/Research/ResearchCardView.h"
#include "AI/Links/PageDate.h"
#include "AI/Links/TypedPeople.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

BenchFigures::Verdict verdict;

constexpr qsizetype kPageBytes = 600 * 1000;

struct Article {
    QString html;
    QString url;
    QString publisher;
};

// Body text with the markup an article carries around it: links, classes, images, inline styles.
QString filler(int page)
{
    QString body;
    body.reserve(kPageBytes);
    int n = 0;
    while (body.size() < kPageBytes) {
        body += QStringLiteral("<div class=\"para p%1\"><p>Paragraph %1 of page %2 says the quarterly results were "
                               "discussed at length, with <a href=\"/topics/%1\" rel=\"tag\">a link</a> and "
                               "<img src=\"/img/%1.jpg\" alt=\"figure %1\" width=\"640\"> beside it; the "
                               "outlook for 2025 <em>was</em> unchanged &amp; steady.</p></div>\n")
                    .arg(n++)
                    .arg(page);
    }
    return body;
}

Article article(int page)
{
    const QString day = QStringLiteral("2024-05-%1").arg(page % 28 + 1, 2, 10, QLatin1Char('0'));
    QString head = QStringLiteral("<!doctype html><html><head><title>Story %1</title>"
                                  "<meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
                                  "<meta name=\"author\" content=\"Jane Doe\">")
                       .arg(page);
    QString url = QStringLiteral("https://www.news%1.example.com/markets/story-%1").arg(page);
    QString publisher = QStringLiteral("news%1.example.com").arg(page);
    QString tail;
    switch (page % 4) {
    case 0:
        head += QStringLiteral("<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@graph\":"
                               "[{\"@type\":\"NewsArticle\",\"headline\":\"Story\",\"datePublished\":\"%1T08:00:00Z\","
                               "\"publisher\":{\"@type\":\"Organization\",\"name\":\"The Daily %2\"}}]}</script>")
                    .arg(day)
                    .arg(page);
        publisher = QStringLiteral("The Daily %1").arg(page);
        break;
    case 1:
        head += QStringLiteral("<meta property=\"og:site_name\" content=\"Markets &amp; More\">"
                               "<meta property=\"article:published_time\" content=\"%1T08:00:00+02:00\">")
                    .arg(day);
        publisher = QStringLiteral("Markets & More");
        break;
    case 2:
        tail = QStringLiteral("<footer><time class=\"stamp\" datetime=\"%1T08:00:00Z\">May</time></footer>").arg(day);
        break;
    default:
        url = QStringLiteral("https://www.news%1.example.com/%2/story-%1").arg(page).arg(QString(day).replace(u'-', u'/'));
        break;
    }
    head += QStringLiteral("</head><body>");
    QString html = head + filler(page);
    html.truncate(kPageBytes - tail.size() - 16);
    html += tail + QStringLiteral("</body></html>");
    return {html, url, publisher};
}

void datesAndPublishersOfArticles(bool quick)
{
    const int pages = quick ? 20 : 200;
    std::vector<Article> articles;
    articles.reserve(pages);
    for (int i = 0; i < pages; ++i)
        articles.push_back(article(i));

    const QStringList pagePatterns = {
        QStringLiteral(R"((?i)<script[^>]*application/ld\+json[^>]*>([\s\S]*?)</script>)"),
        QStringLiteral(R"((?i)<meta\s[^>]*>)"),
        QStringLiteral(R"re((?i)<time[^>]*pubdate[^>]*datetime="([^"]+)")re"),
        QStringLiteral(R"re((?i)<time[^>]*datetime="([^"]+)")re"),
    };
    const QString addressPattern = QStringLiteral(R"(\D((?:199\d|20[0-3]\d))[/_-]([01]?\d)[/_-]([0-3]?\d)(?:\D|$))");

    int wrong = 0;
    qsizetype sink = 0;
    const auto ours = [&] {
        wrong = 0;
        for (const Article &a : articles) {
            const std::optional<QDateTime> date = PageDate::published(a.html, a.url);
            const QString publisher = PageDate::publisher(a.html, a.url);
            if (!date || date->date().year() != 2024 || publisher != a.publisher)
                ++wrong;
        }
    };
    const auto floor = [&] {
        for (const Article &a : articles) {
            for (const QString &pattern : pagePatterns)
                sink += IcuRegex::matches(a.html, pattern).size();
            sink += IcuRegex::first(a.url, addressPattern).has_value();
        }
    };

    const int rounds = quick ? 2 : 5;
    const auto [best, floorBest] = BenchFigures::bestRoundsInTurn(rounds, ours, floor);
    std::printf("published and publisher of %d article pages of %lld characters\n", pages, qlonglong(kPageBytes));
    std::printf("    %.1f ms against %.1f ms on the processor (checksum %lld)\n", best, floorBest, qlonglong(sink));
    verdict.holds("every page's date and publisher read", wrong == 0);
    verdict.atMost("published and publisher / each pattern once", best / floorBest, 1.5);
}

// A company list as the SEC writes it: an object of numbered entries, some registrants under several
// tickers, names in capitals with a state tail, with and without legal forms.
QByteArray companyList(int count)
{
    static const char *const firsts[] = {"Acme", "Global", "First", "Pacific", "Northern", "United", "Blue", "Summit",
                                        "Apex", "Liberty", "Atlas", "Pioneer", "Granite", "Harbor", "Silver", "Cedar"};
    static const char *const seconds[] = {"Robotics", "Bancorp", "Energy", "Therapeutics", "Holdings", "Systems",
                                         "Pharmaceuticals", "Realty", "Networks", "Minerals", "Foods", "Logistics"};
    static const char *const forms[] = {" Inc.", " Corp", ", Inc.", " Ltd", " PLC", " Co", " Group, Inc.", ""};
    QByteArray out = "{";
    qint64 cik = 1000;
    for (int i = 0; i < count; ++i) {
        const bool sameRegistrant = i % 17 == 5;
        if (!sameRegistrant)
            cik += 1 + i % 7;
        QByteArray name = QByteArray(firsts[(i / 12) % 16]) + ' ' + seconds[i % 12] + ' ' + QByteArray::number(i / 192) +
                          forms[i % 8];
        if (i % 5 == 0)
            name = name.toUpper() + " /DE/";
        if (i)
            out += ',';
        out += '"' + QByteArray::number(i) + "\":{\"cik_str\":" + QByteArray::number(cik) + ",\"ticker\":\"T" +
               QByteArray::number(i, 36).toUpper() + (sameRegistrant ? "-W" : "") + "\",\"title\":\"" + name + "\"}";
    }
    return out + '}';
}

void companyListMatched(bool quick)
{
    const int count = quick ? 1200 : 12000;
    const QByteArray bytes = companyList(count);
    // Half the names are listed (written as a note would, without the legal form), a quarter are tickers,
    // the rest are not listed at all.
    QStringList names;
    for (int i = 0; i < 200; ++i) {
        const int at = (i * 61) % count;
        if (i % 4 < 2)
            names << QStringLiteral("%1 %2 %3").arg(QLatin1String(i % 2 ? "Acme" : "Summit"),
                                                   QLatin1String(i % 3 ? "Robotics" : "Energy"))
                         .arg(at / 192);
        else if (i % 4 == 2)
            names << QStringLiteral("T") + QString::number(at, 36).toUpper();
        else
            names << QStringLiteral("Unlisted Venture %1 LLC").arg(i);
    }

    int matched = 0;
    qsizetype sink = 0;
    const auto ours = [&] {
        matched = 0;
        const Edgar::Listing listing = Edgar::parseCompanies(bytes);
        for (const QString &name : std::as_const(names))
            matched += Edgar::match(name, listing).has_value();
    };
    const auto floor = [&] {
        const QJsonObject top = QJsonDocument::fromJson(bytes).object();
        for (auto it = top.constBegin(); it != top.constEnd(); ++it)
            sink += TextUnits::folded(it->toObject().value(QLatin1String("title")).toString()).size();
    };

    const int rounds = quick ? 2 : 5;
    const auto [best, floorBest] = BenchFigures::bestRoundsInTurn(rounds, ours, floor);
    std::printf("a company list of %d registrants (%lld bytes) read, sorted and matched for %lld names\n", count,
                qlonglong(bytes.size()), qlonglong(names.size()));
    std::printf("    %.1f ms against %.1f ms on the processor (checksum %lld)\n", best, floorBest, qlonglong(sink));
    verdict.holds("some names matched, some not", matched > 0 && matched < names.size());
    verdict.atMost("company list matched / JSON read and one fold per title", best / floorBest, 2.0);
}

// Note lines as people type them: attendee lines, people with roles and companies, headings, tasks, prose.
QString noteLines(int count)
{
    static const char *const people[] = {"Jane Doe", "Bob Smith", "Maria de la Cruz", "Ahmed Khan", "Li Wei",
                                        "Sarah O'Neil", "John Smith-Jones", "Emily Chen"};
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const QString p = QLatin1String(people[i % 8]);
        const QString q = QLatin1String(people[(i + 3) % 8]);
        switch (i % 10) {
        case 0: lines << QStringLiteral("Attendees: %1, %2 (CFO, Acme Robotics), Pat Lee").arg(p, q); break;
        case 1: lines << QStringLiteral("- %1 \u2014 VP Sales at Globex Corp").arg(p); break;
        case 2: lines << QStringLiteral("%1, Head of Product at Initech").arg(p); break;
        case 3: lines << QStringLiteral("* **%1** (Umbrella Group)").arg(q); break;
        case 4: lines << QStringLiteral("%1").arg(p); break;
        case 5: lines << QStringLiteral("## Next Steps"); break;
        case 6: lines << QStringLiteral("- [ ] Send the pricing deck to the team by Friday, then follow up on the pilot"); break;
        case 7: lines << QStringLiteral("We discussed the renewal, the budget for Q3 and the integration timeline at length."); break;
        case 8: lines << QStringLiteral("%1, %2").arg(p, q); break;
        default: lines << QStringLiteral("Notes from the call with %1 about https://example.com/x").arg(q); break;
        }
    }
    return lines.join(u'\n');
}

void typedPeopleOfLines(bool quick)
{
    const int count = quick ? 500 : 5000;
    const QString text = noteLines(count);
    const QString name = QStringLiteral(
        "[\\p{Lu}][\\p{L}'\u2019.-]*(?: (?:(?:de|van|von|der|den|da|del|della|di|du|la|le|bin|al|dos|das) )?[\\p{Lu}][\\p{L}'\u2019.-]*){1,3}");
    const QStringList rules = {
        QStringLiteral("^(?i:attendees|participants|with|present|people)\\s*:\\s*(.+)$"),
        QStringLiteral("^(") + name + QStringLiteral(")\\s+[-\u2013\u2014]\\s+(.+)$"),
        QStringLiteral("^(") + name + QStringLiteral("),\\s*(.+?)\\s+at\\s+(.+)$"),
        QStringLiteral("^(") + name + QStringLiteral(")\\s*\\(([^)]+)\\)"),
        QStringLiteral("^(") + name + QStringLiteral("),\\s*(.+)$"),
        QStringLiteral("^(") + name + QStringLiteral(")$"),
    };
    // The floor's lines are cleaned beforehand, as the rules see them: no list markers, no emphasis.
    QStringList cleaned;
    for (const QString &line : text.split(u'\n')) {
        const QString plain = IcuRegex::removed(
            IcuRegex::removed(line, QStringLiteral("^(?:[-*\u2022+]|\\d+[.)])\\s+(?:\\[[ xX]\\]\\s+)?")),
            QStringLiteral("\\*\\*|__|(?<!\\w)[*_](?!\\s)|(?<!\\s)[*_](?!\\w)"));
        cleaned << TextUnits::trimChars(plain, u" \t");
    }

    qsizetype found = 0;
    qsizetype sink = 0;
    const auto ours = [&] { found = TypedPeople::find(text, QStringLiteral("Acme Robotics")).size(); };
    const auto floor = [&] {
        for (const QString &line : std::as_const(cleaned))
            for (const QString &rule : rules)
                sink += IcuRegex::first(line, rule).has_value();
    };

    const int rounds = quick ? 2 : 5;
    const auto [best, floorBest] = BenchFigures::bestRoundsInTurn(rounds, ours, floor);
    std::printf("typed people of %d note lines\n", count);
    std::printf("    %.1f ms against %.1f ms on the processor (checksum %lld)\n", best, floorBest, qlonglong(sink));
    std::printf("    %lld people found\n", qlonglong(found));
    verdict.holds("the typed people found", found >= 5);
    verdict.atMost("typed people / the six line patterns", best / floorBest, 2.0);
}

// A company report of about `pieces` pieces, as the session streams it.
ScriptedReply streamedReport(int pieces)
{
    QString text = QStringLiteral("## Research: Acme Robotics\n");
    const QStringList sections = ResearchKindRules::sections(ResearchKind::company);
    int paragraph = 0;
    while (text.size() < pieces * 8) {
        text += QStringLiteral("### ") + sections.at(paragraph % sections.size()) + u'\n';
        text += QStringLiteral("Acme Robotics reported quarterly revenue of $%1 million, up %2%% on the year, as its "
                               "warehouse robots found new buyers [source](https://acme.example/news/%1).\n")
                    .arg(100 + paragraph)
                    .arg(paragraph % 30);
        ++paragraph;
    }
    text += QStringLiteral("### Sources\n- [Acme](https://acme.example)\n");
    ScriptedReply reply = ScriptedReply::of(text, text.size() / pieces + 1);
    reply.gapMs = 1;
    return reply;
}

void guiWhileACardStreamsAndTheListIsRead(bool quick, GapMeters &meters)
{
    const int pieces = quick ? 400 : 4000;
    const int registrants = quick ? 13500 : 135000;
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Library"));
    onePageLibrary(root, QStringLiteral("Acme sync"), QStringLiteral("Attendees: Jane Doe, Bob Smith\n"));
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    GraphStub endpoint;
    StubAI::chooseEndpoint(prefs, endpoint);
    WebStub web;
    web.script("/search", {WebStub::tavily({{"Acme", "https://acme.example", "Robots", "", ""}})});
    const QByteArray list = companyList(registrants);
    web.script("/files/company_tickers.json", {WebStub::Reply::json(list)});

    Clock &clock = Clock::system();
    AppModel model(root, nullptr, AppModelOptions{false, true}, prefs, clock);
    NetworkTransport transport;
    MemorySecretStore secrets;
    KeychainStore aiKeys{QStringLiteral("bench.velt.ai"), secrets};
    ScriptedSessions sessions;
    sessions.answer = [&](const SessionSpec &, const QString &) { return streamedReport(pieces); };
    ClaudeService claude(ClaudeService::Setup{prefs, clock, transport, aiKeys, {}}, sessions.factory());
    StubAI::checkedAndAllowed(claude, model, prefs);
    prefs.set(AIConsent::key(ConsentParty::webSearch()).value(), true);
    WebSearchKeys(aiKeys).setKey(QStringLiteral("tvly-bench"));
    NoCallQuestions questions;
    const ResearchHosts hosts = ResearchHosts::at(web.base());
    ResearchEngine research({model, claude, prefs, clock, transport, aiKeys, questions, {}, hosts});
    ResearchRequests requests(transport, clock);
    QObject owner;

    // Round after round, each with a new card and the list fetched afresh; the median round is judged, as one
    // round on a busy machine says more about the machine.
    const int rounds = quick ? 1 : 3;
    std::vector<double> own, beyond, idle;
    bool arrived = true;
    for (int r = 0; r < rounds; ++r) {
        const Edgar edgar{requests, hosts, clock, std::make_shared<Edgar::ListCache>(), &owner, [] {}};
        QFuture<ResearchEngine::Card> card = research.research(QStringLiteral("Research Acme Robotics"), QStringLiteral("Acme Robotics"),
                                                               std::nullopt, ResearchEngine::Card::Origin::advice, ResearchKind::company);
        // The card as the AI panel shows it, drawn again whenever the engine's cards change; it is on screen
        // before the pieces come, as the panel's card is.
        const QString id = research.cards().last().id;
        const auto shown = [&] {
            const QList<ResearchEngine::Card> cards = research.cards();
            return *std::find_if(cards.cbegin(), cards.cend(), [&](const ResearchEngine::Card &c) { return c.id == id; });
        };
        ResearchCardView view({research, model, claude, [] {}, [](const QString &) {}}, shown());
        QObject::connect(&research, &ResearchEngine::cardsChanged, &view, [&] { view.setCard(shown()); });
        view.resize(360, 640);
        view.show();
        QCoreApplication::processEvents();
        meters.begin();
        QFuture<std::optional<Edgar::Listing>> listing = edgar.companies();
        while (!card.isFinished() || !listing.isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const GapMeters::Gaps gaps = meters.end();
        own.push_back(gaps.own);
        beyond.push_back(gaps.ownBeyondMachine);
        idle.push_back(gaps.idle);
        const ResearchEngine::Card done = card.result();
        const std::optional<Edgar::Listing> read = listing.result();
        arrived = arrived && !done.failure && !done.markdown.isEmpty() && read && read->companies.size() == registrants;
    }
    const double ownGap = BenchFigures::median(own), beyondGap = BenchFigures::median(beyond), idleGap = BenchFigures::median(idle);

    std::printf("%d pieces streamed into a shown card while a list of %d registrants (%.1f MB) was read, %d rounds\n",
                pieces, registrants, double(list.size()) / 1e6, rounds);
    std::printf("    longest gap (median round): GUI %.2f ms (%.2f ms less what the machine took), idle thread %.2f ms\n",
                ownGap, beyondGap, idleGap);
    verdict.holds("the report and the list both arrived", arrived);
    verdict.atMost("GUI thread's longest gap less the machine's", beyondGap, 16.0, " ms");
    verdict.atMost("GUI thread's longest gap / idle thread's", ownGap / std::max(idleGap, 1.0), 2.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchFigures::TimedApplicationOf<QApplication> app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    // A row's name alone on the command line runs that row only, for a profiler to look at it by itself.
    const auto wanted = [&](const char *row) {
        bool named = false;
        for (int i = 1; i < argc; ++i)
            if (argv[i][0] != '-') {
                named = true;
                if (std::strcmp(argv[i], row) == 0)
                    return true;
            }
        return !named;
    };
    if (wanted("companies"))
        companyListMatched(quick);
    if (wanted("articles"))
        datesAndPublishersOfArticles(quick);
    if (wanted("people"))
        typedPeopleOfLines(quick);
    if (wanted("gui")) {
        GapMeters meters;
        guiWhileACardStreamsAndTheListIsRead(quick, meters);
    }
    return verdict.exitCode();
}
