/*
 * Checks the catalog of connection help: the built-in texts, the rules a catalog must pass, the
 * JSON it is read from and written to, and the folding of a model download's lines into progress.
 * A catalog that comes from outside is read by fromJson, judged by problem, stripped of bad advice
 * by sanitized and laid over the built-in one by merged; each of these has its own tests here.
 * Most tests copy the built-in catalog and spoil one thing in the copy, so that catalog has to
 * pass its own checks for the other results to mean anything.
 */
#include "AI/Backends/ConnectHelpCatalog.h"
#include "AI/Backends/PullProgress.h"
#include "Platform/JsonFields.h"
#include "Platform/ProductSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <functional>

using ConnectHelp::Catalog;
using ConnectHelp::Provider;
using ConnectHelp::Trouble;

using Change = std::function<void(Catalog &)>;
// Makes the function type known to Qt's meta-type system, so a data row can carry the edit it
// makes to a catalog.
Q_DECLARE_METATYPE(Change)

namespace {

// Gives a reference into the catalog's own list, so that a test can edit the entry in place.
// Adding or removing providers can make the reference invalid. An unknown id ends the program,
// because a mistyped one would leave the test with nothing to edit.
Provider &option(Catalog &catalog, const QString &id)
{
    for (Provider &entry : catalog.providers)
        if (entry.id == id)
            return entry;
    qFatal("no option %s", qPrintable(id));
}

// Finds a step inside the entry that option() returns, under the same limits: the reference holds
// only while the lists keep their size.
ConnectHelp::Step &stepOf(Catalog &catalog, const QString &id, const QString &stepID)
{
    for (ConnectHelp::Step &step : option(catalog, id).steps)
        if (step.id == stepID)
            return step;
    qFatal("no step %s", qPrintable(stepID));
}

// `n` characters of one code point each, or of a letter and a combining accent (two code units, one character).
QString characters(qsizetype n, bool accented = false)
{
    return accented ? QStringLiteral("e\u0301").repeated(n) : QString(n, u'x');
}

// Titles and fixes are numbered and never empty, so a list made here can break only the rule on
// how many notes are allowed.
QList<Trouble> notes(int n)
{
    QList<Trouble> out;
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("Problem %1").arg(i), QStringLiteral("Fix %1").arg(i)});
    return out;
}

QString help(const QString &rest) { return ConnectHelp::helpBase() + rest; }

// Every text of the catalog, for looking for words that have no place on this system.
QStringList everyText(const Catalog &catalog)
{
    // The indented form of the JSON puts each value on its own line, so a failed search can print
    // just the text at fault.
    return QString::fromUtf8(QJsonDocument(ConnectHelp::toJson(catalog)).toJson()).split(u'\n');
}

} // namespace

class TestConnectHelp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theBuiltInCatalogPassesItsChecksWithTheLinuxTexts()
    {
        const Catalog &catalog = ConnectHelp::bundled();
        // No value means that no problem was found.
        QCOMPARE(ConnectHelp::problem(catalog), std::nullopt);
        for (const QString &line : everyText(catalog)) {
            // The space and the dot after "Mac" keep the search from hitting longer words that
            // merely begin that way.
            for (const char *mac : {"macOS", "Mac ", "Mac.", "⌘", "Keychain", "Applications", "menu bar", "Finder"})
                QVERIFY2(!line.contains(QLatin1String(mac)), qPrintable(line));
        }
        const auto ollama = catalog.provider("ollama");
        QCOMPARE(ollama->steps[0].link, "https://ollama.com/download/linux");
        QCOMPARE(ollama->steps[1].instruction, "Run the install command from Ollama's page in a terminal; it installs "
                                               "Ollama and starts it as a service.");
        QCOMPARE(ollama->steps[1].button, "I've installed Ollama");
        QCOMPARE(ollama->steps[1].illustration, "folder");
        // "menubar" names a picture and isn't text for the user. Written as one word, it also
        // passes the search for "menu bar" above.
        QCOMPARE(ollama->steps[2].illustration, "menubar");
        QVERIFY(ollama->steps[2].trouble[1].fix.contains("systemctl status ollama"));
        // The cost stands both on the front card and in the option, and the two must not drift
        // apart.
        QCOMPARE(ollama->cost, catalog.card("ollama")->cost);
        QVERIFY(catalog.provider("chatgpt")->steps[0].instruction.contains("Codex for Linux"));
        QVERIFY(catalog.provider("claude")->steps[4].instruction.contains(
            "keyring. If your desktop asks to unlock the keyring, unlock it."));
        QCOMPARE(catalog.provider("claude")->messages.billing,
                 "Claude says your account has no credit yet. Add credit or a payment method on the Claude Console "
                 "website, then click Test again, or choose a free option.");
        // OpenRouter's text speaks of a free limit and a daily reset, OpenAI's below does not: the
        // wording depends on the provider.
        QCOMPARE(catalog.provider("openrouter")->messages.limit,
                 "You've reached OpenRouter's free limit for now. Wait a minute and try again (daily limits reset "
                 "overnight), or choose another AI.");
        QCOMPARE(catalog.provider("openai")->messages.limit,
                 "OpenAI is limiting requests for now. Wait a minute and try again, or choose another AI.");
        QCOMPARE(catalog.provider("xai")->steps[0].trouble[0].fix,
                 "Open your web browser yourself and go to console.x.ai.");
        QCOMPARE(catalog.card("other")->title, "Claude, OpenAI, Grok and more");
        // The advice on pasting a key is the same for several options. It is taken from Gemini
        // here and compared with the others below.
        const QList<Trouble> paste = catalog.provider("gemini")->steps[3].trouble;
        QCOMPARE(paste[2].fix, "On some desktops Velt can read the clipboard only while its window is in front: "
                               "click into Velt, then click Paste key.");
        for (const char *id : {"custom", "websearch"})
            QCOMPARE(catalog.provider(id)->steps[3].trouble, paste);
    }

    void everyBuiltInLinkGoesToAnAllowedHost()
    {
        // Pins the size of the list, so that a host can't be added or dropped without this test
        // being changed too.
        QCOMPARE(ConnectHelp::allowedHosts().size(), 19);
        // Counts the links checked. The key page and a step's link are both optional, so without
        // the count at the end the loop could pass after checking nothing.
        int links = 0;
        for (const Provider &entry : ConnectHelp::bundled().providers) {
            if (entry.keyPage) {
                QVERIFY2(ConnectHelp::linkAllowed(*entry.keyPage), qPrintable(*entry.keyPage));
                ++links;
            }
            for (const ConnectHelp::Step &step : entry.steps) {
                if (step.link) {
                    QVERIFY2(ConnectHelp::linkAllowed(*step.link), qPrintable(*step.link));
                    ++links;
                }
                // Each step's help link has to lead to a section on its own option's help page.
                QVERIFY(step.helpLink.startsWith(ConnectHelp::helpBase() + entry.id + '#'));
            }
        }
        QVERIFY(links >= 12);
    }

    void theChecksNameTheFirstProblem_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("problem");
        // A null text stands for "no problem"; the test turns a missing problem into the same
        // value.
        const QString none;
        // The front page is emptied as well, yet only the schema is reported. It is checked first,
        // since the other rules make sense only for a known schema.
        QTest::newRow("schema 2, whatever else") << Change([](Catalog &c) {
            c.schema = 2;
            c.front.clear();
        }) << "schema 2 isn't 3";
        // Blanks are trimmed before the check, so a text of spaces, tabs and line breaks counts as
        // empty.
        QTest::newRow("explainer of blanks") << Change([](Catalog &c) { c.apiKeyExplainer.note = " \n\t "; })
                                             << "the API key explainer is empty";
        // 600 accented letters are 1200 code units, and blanks stand around them. The row passes,
        // so the limit counts characters as a reader sees them, after trimming.
        QTest::newRow("600 characters after trimming") << Change([](Catalog &c) {
            c.apiKeyExplainer.body = "  " + characters(600, true) + "\n";
        }) << none;
        QTest::newRow("601 characters") << Change([](Catalog &c) { c.apiKeyExplainer.body = characters(601); })
                                        << "the API key explainer is longer than 600 characters";
        QTest::newRow("cards out of order") << Change([](Catalog &c) { c.front.swapItemsAt(0, 1); })
                                            << R"(the front page isn't ["chatgpt", "gemini", "ollama", "other"])";
        // A card too many gets the same message as cards in the wrong order, because the whole
        // list of ids is compared.
        QTest::newRow("a fifth card") << Change([](Catalog &c) { c.front.append(c.front[0]); })
                                      << R"(the front page isn't ["chatgpt", "gemini", "ollama", "other"])";
        QTest::newRow("empty card text") << Change([](Catalog &c) { c.front[1].summary = ""; }) << "card “gemini” is empty";
        // The last provider in the built-in list is websearch, which is why the message names it.
        QTest::newRow("missing option") << Change([](Catalog &c) { c.providers.removeLast(); })
                                        << "provider “websearch” is missing";
        QTest::newRow("empty tagline") << Change([](Catalog &c) { option(c, "claude").tagline = " "; })
                                       << "provider “claude” is empty";
        QTest::newRow("long research") << Change([](Catalog &c) { option(c, "xai").research = characters(601); })
                                       << "provider “xai” is longer than 600 characters";
        // The help page must be the help address followed by the option's own id, here "xai" and
        // not "grok".
        QTest::newRow("help page elsewhere") << Change([](Catalog &c) { option(c, "xai").helpPage = help("grok"); })
                                             << "provider “xai” help page isn't " + help("xai");
        // The host is an allowed one, but the link isn't https, so it is refused.
        QTest::newRow("key page over http") << Change([](Catalog &c) {
            option(c, "gemini").keyPage = "http://aistudio.google.com/apikey";
        }) << "gemini's key page links to a site Velt doesn't open (http://aistudio.google.com/apikey)";
        // Host names don't depend on case, so this is still the allowed host.
        QTest::newRow("key page host in capitals") << Change([](Catalog &c) {
            option(c, "gemini").keyPage = "https://AIStudio.Google.com/apikey";
        }) << none;
        // Hosts are matched whole: allowing openrouter.ai doesn't allow names below it.
        QTest::newRow("key page on a sub-domain") << Change([](Catalog &c) {
            option(c, "openrouter").keyPage = "https://eu.openrouter.ai/keys";
        }) << "openrouter's key page links to a site Velt doesn't open (https://eu.openrouter.ai/keys)";
        QTest::newRow("empty model") << Change([](Catalog &c) { option(c, "openai").models->fast = ""; })
                                     << "provider “openai” has a bad model name";
        QTest::newRow("121-character model") << Change([](Catalog &c) { option(c, "openai").models->deep = characters(121); })
                                             << "provider “openai” has a bad model name";
        // The steps are compared in order, and the message shows both the order found and the one
        // expected.
        QTest::newRow("steps out of order") << Change([](Catalog &c) { option(c, "chatgpt").steps.swapItemsAt(0, 1); })
                                            << R"(provider “chatgpt” has steps ["signin", "install", "test"], not ["install", "signin", "test"])";
        // A button has a limit of 60 characters, far below the 600 of longer texts, and the
        // message names the option and the step.
        QTest::newRow("61-character button") << Change([](Catalog &c) { stepOf(c, "chatgpt", "install").button = characters(61); })
                                             << "chatgpt ▸ install is longer than 60 characters";
        QTest::newRow("9 troubles") << Change([](Catalog &c) { stepOf(c, "ollama", "model").trouble = notes(9); })
                                    << "ollama ▸ model has more than 8 notes";
        // Eight notes are still allowed, so the check goes on to their texts. The list counts from
        // 0 and the message from 1, which makes trouble[1] "fix 2".
        QTest::newRow("8 troubles, second fix empty") << Change([](Catalog &c) {
            stepOf(c, "ollama", "model").trouble = notes(8);
            stepOf(c, "ollama", "model").trouble[1].fix = "";
        }) << "ollama ▸ model fix 2 is empty";
        QTest::newRow("link to a foreign host") << Change([](Catalog &c) {
            stepOf(c, "ollama", "download").link = "https://ollama.example/download";
        }) << "ollama ▸ download links to a site Velt doesn't open (https://ollama.example/download)";
        QTest::newRow("unknown picture") << Change([](Catalog &c) { stepOf(c, "custom", "name").illustration = "robot"; })
                                         << "custom ▸ name has an unknown illustration “robot”";
        // A step may have another section in its help link as long as the page belongs to its own
        // option; the next row points to another option's page and fails.
        QTest::newRow("help link of the right option") << Change([](Catalog &c) {
            stepOf(c, "chatgpt", "install").helpLink = help("chatgpt#install");
        }) << none;
        QTest::newRow("help link of another option") << Change([](Catalog &c) {
            stepOf(c, "ollama", "test").helpLink = help("chatgpt#install");
        }) << "ollama ▸ test's help link isn't on " + help("ollama");
        QTest::newRow("9 general notes") << Change([](Catalog &c) { c.general = notes(9); })
                                         << "general help has more than 8 notes";
        QTest::newRow("3 columns") << Change([](Catalog &c) { c.compare.columns.removeLast(); })
                                   << "the comparison table isn't 4 columns wide";
        // The headings are intact here and one row is a value too long. The table is rejected as
        // it is for a missing heading, so both are held to 4.
        QTest::newRow("a row of 5") << Change([](Catalog &c) { c.compare.rows[2].values.append("more"); })
                                    << "the comparison table isn't 4 columns wide";
        // This entry has nothing but an id, and still there is no problem: only the options the
        // app asks for are checked. A newer catalog can thus list options that this build doesn't
        // know.
        QTest::newRow("an option nobody asks for") << Change([](Catalog &c) {
            c.providers.append(Provider{.id = "mystery"});
        }) << none;
    }

    void theChecksNameTheFirstProblem()
    {
        QFETCH(Change, change);
        QFETCH(QString, problem);
        // The edit works on a copy, so the built-in catalog stays whole for the next row.
        Catalog catalog = ConnectHelp::bundled();
        change(catalog);
        QCOMPARE(ConnectHelp::problem(catalog).value_or(QString()), problem);
    }

    void aPublishedCatalogRewordsButNeverChangesHowAnOptionConnects()
    {
        const Catalog &base = ConnectHelp::bundled();
        Catalog published = base;
        Provider &gemini = option(published, "gemini");
        // The address, the method and the key formats decide where a key is sent and what is
        // accepted as one. These edits have to be lost in the merge, while the tagline below is
        // only text and has to come through.
        gemini.baseURL = "https://elsewhere.example/v1";
        gemini.method = "local";
        gemini.keyFormats = {{"x-", "^x-.*$", "starts with x-"}};
        gemini.tagline = "Reworded";
        // Adding entries can move the list in memory, so the reference to gemini isn't used from
        // here on.
        published.providers.append(Provider{.id = "deepseek", .name = "DeepSeek"});
        published.providers.append(Provider{.id = "mystery", .name = "Mystery"});
        // An option left out of the published catalog is not put back from the built-in one.
        published.providers.removeIf([](const Provider &p) { return p.id == "xai"; });
        published.updated = "2027-01-01";

        const Catalog merged = published.merged(base);
        QStringList ids;
        for (const Provider &p : merged.providers)
            ids << p.id;
        // deepseek and mystery are gone because the built-in catalog doesn't have them, and xai
        // because the published one dropped it. What remains is what both know.
        QCOMPARE(ids, QStringList({"chatgpt", "gemini", "claude", "openai", "openrouter", "ollama", "custom", "websearch"}));
        const auto mergedGemini = merged.provider("gemini");
        QCOMPARE(mergedGemini->baseURL, base.provider("gemini")->baseURL);
        QCOMPARE(mergedGemini->method, "key");
        QCOMPARE(mergedGemini->keyFormats, base.provider("gemini")->keyFormats);
        QCOMPARE(mergedGemini->tagline, "Reworded");
        QCOMPARE(merged.updated, "2027-01-01");
    }

    void cleaningDropsTheAdviceThatBreaksTheRules()
    {
        Catalog published = ConnectHelp::bundled();
        Provider &chatgpt = option(published, "chatgpt");
        // This note is far shorter than the 300 characters accepted below, so its wording is what
        // gets it dropped.
        chatgpt.planNote = "We may use your PRIVACY settings.";
        // "great" isn't a known grade and is dropped, while "basic" below is kept.
        chatgpt.quality = "great";
        chatgpt.noThinking = ConnectHelp::NoThinking{std::nullopt, QJsonObject{{"think", 0}}};
        Provider &openrouter = option(published, "openrouter");
        // Exactly 300 characters pass. The 301 given to gemini below are dropped whole, not cut
        // down to fit.
        openrouter.planNote = characters(300);
        openrouter.quality = "basic";
        openrouter.noThinking = ConnectHelp::NoThinking{QStringList{}, QJsonObject{{"thinking", QJsonObject{{"type", "disabled"}}}}};
        // No memory and a capital letter would both be refused for ollama. Here the tier is kept
        // as it is, so these rules are not applied to openrouter.
        openrouter.memoryTiers = QList<ConnectHelp::MemoryTier>{{0, "Bad", "", ""}};
        Provider &gemini = option(published, "gemini");
        gemini.planNote = characters(301);
        Provider &ollama = option(published, "ollama");
        // Five tiers go in and three come out: "Mid:12b" falls for its capital letter and
        // "none:1b" for its 0 GB. The rest are sorted by memory, from 32, 8, 16 to 8, 16, 32.
        ollama.memoryTiers = QList<ConnectHelp::MemoryTier>{{32, "big:26b", "Big.", "16 GB"},
                                                            {8, "small:4b", "Small.", "3 GB"},
                                                            {16, "Mid:12b", "Upper case.", "7 GB"},
                                                            {0, "none:1b", "No memory.", "1 GB"},
                                                            {16, "mid:12b", "Mid.", "7 GB"}};
        // The second entry is dropped because "Bad Tag" is no valid model tag; the first one
        // stays.
        ollama.tooWeak = QList<ConnectHelp::TooWeak>{{8, {"old"}, "small:4b"}, {16, {"older"}, "Bad Tag"}};
        // "small:" has a colon and no tag after it. One bad name is enough to drop the whole
        // recommendation, though "mid:12b" is valid.
        ollama.recommendedModel = ConnectHelp::RecommendedModel{"mid:12b", "small:"};

        const Catalog clean = published.sanitized();
        QCOMPARE(clean.provider("chatgpt")->planNote, std::nullopt);
        QCOMPARE(clean.provider("chatgpt")->quality, std::nullopt);
        QCOMPARE(clean.provider("chatgpt")->noThinking, std::nullopt);
        QCOMPARE(clean.provider("openrouter")->planNote, characters(300));
        QCOMPARE(clean.provider("openrouter")->quality, "basic");
        QCOMPARE(clean.provider("openrouter")->noThinking, openrouter.noThinking);
        QCOMPARE(clean.provider("openrouter")->memoryTiers, openrouter.memoryTiers);
        QCOMPARE(clean.provider("gemini")->planNote, std::nullopt);
        QCOMPARE(clean.provider("ollama")->memoryTiers,
                 (QList<ConnectHelp::MemoryTier>{{8, "small:4b", "Small.", "3 GB"},
                                                 {16, "mid:12b", "Mid.", "7 GB"},
                                                 {32, "big:26b", "Big.", "16 GB"}}));
        QCOMPARE(clean.provider("ollama")->tooWeak, (QList<ConnectHelp::TooWeak>{{8, {"old"}, "small:4b"}}));
        QCOMPARE(clean.provider("ollama")->recommendedModel, std::nullopt);
        // Advice that breaks no rule comes through unchanged.
        QCOMPARE(clean.provider("ollama")->noThinking, ConnectHelp::bundled().provider("ollama")->noThinking);

        // The reference still points into the published catalog, since cleaning returned a new
        // one. With its only tier refused, the result is an empty list and not a missing one.
        ollama.memoryTiers = QList<ConnectHelp::MemoryTier>{{8, "UPPER", "", ""}};
        QCOMPARE(published.sanitized().provider("ollama")->memoryTiers, QList<ConnectHelp::MemoryTier>{});
    }

    void aRequestValueBecomesAnIntegerOnlyWhenWholeAndBelowTenToTheFifteen_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVariant>("plain");
        // A boolean has to stay a boolean and must not become the number 1.
        QTest::newRow("true") << QByteArray("true") << QVariant(true);
        QTest::newRow("1") << QByteArray("1") << QVariant(qint64(1));
        // JSON has a single kind of number, so 1.0 counts as whole and becomes an integer, while
        // 1.5 stays a double.
        QTest::newRow("1.0") << QByteArray("1.0") << QVariant(qint64(1));
        QTest::newRow("1.5") << QByteArray("1.5") << QVariant(1.5);
        QTest::newRow("just below 10^15") << QByteArray("999999999999999") << QVariant(qint64(999999999999999));
        QTest::newRow("minus just below 10^15") << QByteArray("-999999999999999") << QVariant(qint64(-999999999999999));
        // The limit itself is outside: 999999999999999 becomes an integer and 1000000000000000
        // stays a double. The same holds below zero.
        QTest::newRow("10^15") << QByteArray("1000000000000000") << QVariant(1e15);
        QTest::newRow("text") << QByteArray("\"1\"") << QVariant(QString("1"));
        QTest::newRow("null") << QByteArray("null") << QVariant::fromValue(nullptr);
        // Objects and lists are converted all the way down: inside "n" the 2 becomes an integer
        // and the 0.5 stays a double.
        QTest::newRow("object") << QByteArray(R"({"type":"disabled","n":[2,0.5]})")
                                << QVariant(QVariantMap{{"type", "disabled"}, {"n", QVariantList{qint64(2), 0.5}}});
    }

    void aRequestValueBecomesAnIntegerOnlyWhenWholeAndBelowTenToTheFifteen()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVariant, plain);
        // QJsonDocument reads only an object or an array at the top, so the bare value is wrapped
        // in a list and taken out again.
        const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().at(0);
        const QVariant converted = ConnectHelp::any(value);
        // The types are compared on their own, because two QVariants holding 1 and 1.0 compare as
        // equal and would hide a wrong number type.
        QCOMPARE(converted.metaType(), plain.metaType());
        QCOMPARE(converted, plain);
    }

    void aCatalogWrittenAndReadAgainIsTheSame()
    {
        Catalog full = ConnectHelp::bundled();
        Provider &chatgpt = option(full, "chatgpt");
        chatgpt.noThinking = ConnectHelp::NoThinking{std::nullopt, QJsonObject{{"enable_thinking", false}}};
        // An empty list and a missing one are different values in these optional fields, and
        // writing and reading must not turn one into the other.
        chatgpt.memoryTiers = QList<ConnectHelp::MemoryTier>{};
        chatgpt.tooWeak = QList<ConnectHelp::TooWeak>{};
        chatgpt.intro = "";
        for (const Catalog &catalog : {ConnectHelp::bundled(), full}) {
            const QByteArray bytes = QJsonDocument(ConnectHelp::toJson(catalog)).toJson();
            QCOMPARE(ConnectHelp::fromJson(bytes), catalog);
        }
        // 1 and 1.0 are the same number in a request.
        QCOMPARE(QJsonValue(1), QJsonValue(1.0));
    }

    void aDocumentOutsideTheFormatIsNotRead_data()
    {
        using Edit = std::function<void(QJsonObject &)>;
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        // Starts from a valid document, so the one edit is the only reason for it to be refused.
        const auto edited = [](const Edit &edit) {
            QJsonObject json = ConnectHelp::toJson(ConnectHelp::bundled());
            edit(json);
            return QJsonDocument(json).toJson();
        };
        // Qt's JSON arrays and objects are values, so toArray() and toObject() hand out copies.
        // The edited provider must be put back into the array and the array into the document, or
        // the edit would be lost.
        const auto inProvider = [](int index, const std::function<void(QJsonObject &)> &edit) {
            return [index, edit](QJsonObject &json) {
                QJsonArray providers = json["providers"].toArray();
                QJsonObject p = providers[index].toObject();
                edit(p);
                providers[index] = p;
                json["providers"] = providers;
            };
        };
        QTest::newRow("no compare") << edited([](QJsonObject &j) { j.remove("compare"); })
                                    << "“compare” is missing";
        QTest::newRow("schema as text") << edited([](QJsonObject &j) { j["schema"] = "3"; })
                                        << "“schema” isn't a whole number";
        QTest::newRow("schema a fraction") << edited([](QJsonObject &j) { j["schema"] = 3.5; })
                                           << "“schema” isn't a whole number";
        // Indexes follow the order of the built-in catalog, which a later test pins: 0 is chatgpt,
        // 1 is gemini and 6 is ollama. The message gives the same index in its path.
        QTest::newRow("no key formats") << edited(inProvider(0, [](QJsonObject &p) { p.remove("keyFormats"); }))
                                        << "“providers[0].keyFormats” is missing";
        // Null isn't accepted for a required field, and its message differs from that for a
        // missing one.
        QTest::newRow("null aliases") << edited(inProvider(1, [](QJsonObject &p) { p["aliases"] = QJsonValue::Null; }))
                                      << "“providers[1].aliases” is null";
        QTest::newRow("tier memory a fraction") << edited(inProvider(6, [](QJsonObject &p) {
            QJsonArray tiers = p["memory_tiers"].toArray();
            QJsonObject tier = tiers[0].toObject();
            tier["min_memory_gb"] = 8.5;
            tiers[0] = tier;
            p["memory_tiers"] = tiers;
        })) << "“providers[6].memory_tiers[0].min_memory_gb” isn't a whole number";
        // The value is moved to a name in another style. Field names must match exactly, so the
        // proper one is reported as missing.
        QTest::newRow("tier memory in camel case") << edited(inProvider(6, [](QJsonObject &p) {
            QJsonArray tiers = p["memory_tiers"].toArray();
            QJsonObject tier = tiers[0].toObject();
            tier["minMemoryGB"] = tier.take("min_memory_gb");
            tiers[0] = tier;
            p["memory_tiers"] = tiers;
        })) << "“providers[6].memory_tiers[0].min_memory_gb” is missing";
        QTest::newRow("request not an object") << edited(inProvider(6, [](QJsonObject &p) {
            p["no_thinking"] = QJsonObject{{"request", QJsonArray{false}}};
        })) << "“providers[6].no_thinking.request” isn't an object";
        // No sentence is given, so the test asks only that the text is refused with the usual kind
        // of error.
        QTest::newRow("not JSON") << QByteArray("<html>") << "";
    }

    void aDocumentOutsideTheFormatIsNotRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        try {
            ConnectHelp::fromJson(json);
            // Reached only when the document was read after all, which is the failure this test
            // looks for.
            QFAIL("read");
        } catch (const JsonFields::Error &e) {
            if (!error.isEmpty())
                QCOMPARE(e.sentence(), error);
        }
    }

    void optionalFieldsReadAsAbsentWhenNullOrInAnotherCase()
    {
        QJsonObject json = ConnectHelp::toJson(ConnectHelp::bundled());
        QJsonArray providers = json["providers"].toArray();
        QJsonObject chatgpt = providers[0].toObject();
        // An optional field may be null and then reads as absent, unlike the required aliases in
        // the test above.
        chatgpt["freeAccount"] = QJsonValue::Null;
        // Under the wrong spelling the field isn't recognised. As it is optional, the result is an
        // absent value and no error.
        chatgpt["recommendedModel"] = chatgpt.take("recommended_model");
        // Unknown fields are passed over, in a provider and at the top of the document, so that a
        // catalog with newer fields can still be read.
        chatgpt["beta"] = true;
        providers[0] = chatgpt;
        json["providers"] = providers;
        json["beta"] = QJsonObject{{"any", 1}};
        const Catalog read = ConnectHelp::fromJson(QJsonDocument(json).toJson());
        QCOMPARE(read.provider("chatgpt")->freeAccount, std::nullopt);
        QCOMPARE(read.provider("chatgpt")->recommendedModel, std::nullopt);
        QCOMPARE(read.provider("gemini"), ConnectHelp::bundled().provider("gemini"));
    }

    void theBuiltInCatalogCarriesTheModelAdvice()
    {
        const ConnectHelp::Catalog &catalog = ConnectHelp::bundled();
        QStringList ids;
        for (const ConnectHelp::Provider &entry : catalog.providers)
            ids << entry.id;
        // Pins the order as well as the names. The rows above that edit a provider by its index
        // depend on it.
        QCOMPARE(ids, QStringList({"chatgpt", "gemini", "claude", "openai", "xai", "openrouter", "ollama", "custom",
                                   "websearch"}));

        const auto ollama = catalog.provider("ollama");
        // The lines below look inside the entry, so the test has to stop here if there is none.
        QVERIFY(ollama);
        QCOMPARE(ollama->recommendedModel, (ConnectHelp::RecommendedModel{"gemma4:12b", "qwen3.5:9b"}));
        QCOMPARE(ollama->quality, "good");
        QCOMPARE(ollama->memoryTiers->size(), 5);
        QCOMPARE(ollama->tooWeak->size(), 5);
        QCOMPARE(ollama->noThinking->request, QJsonObject({{"think", false}}));
        QCOMPARE(*ollama->noThinking->models, QStringList({"qwen3.5:4b", "qwen3.5:9b", "gemma4:12b",
                                                           "gemma4:26b-a4b-it-qat", "gemma4:31b-it-q8_0"}));
        // A tier or a hint with an invalid tag would be dropped in cleaning, so the built-in
        // advice has to pass the same test.
        for (const ConnectHelp::MemoryTier &tier : *ollama->memoryTiers)
            QVERIFY2(ConnectHelp::validOllamaTag(tier.model), qPrintable(tier.model));
        for (const ConnectHelp::TooWeak &item : *ollama->tooWeak)
            for (const QString &model : item.models)
                QVERIFY2(ConnectHelp::validOllamaTag(model), qPrintable(model));

        const auto chatgpt = catalog.provider("chatgpt");
        QCOMPARE(chatgpt->planNote, "A paid ChatGPT plan gives better results than free.");
        QCOMPARE(chatgpt->noThinking, std::nullopt);
        QCOMPARE(catalog.provider("gemini")->models, (ConnectHelp::Models{"gemini-3.5-flash-lite", "gemini-3.8-flash"}));
        // With these two the user picks the service, so the catalog gives no model advice for
        // them.
        for (const char *id : {"custom", "websearch"}) {
            const auto entry = catalog.provider(id);
            QVERIFY(entry && !entry->recommendedModel && !entry->quality && !entry->planNote && !entry->noThinking);
        }
        QCOMPARE(catalog.provider("Ollama"), std::nullopt);
        // The catalog keeps {size} as a mark in the text; it isn't filled in at this point.
        QCOMPARE(catalog.card("ollama")->cost, "Free, needs about {size} of space");
        // "other" is a card on the front page and not a provider, so it is found by card() alone.
        QCOMPARE(catalog.provider("other"), std::nullopt);
    }

    void anOllamaTagIsANameAndAnOptionalTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // One letter and 79 digits make 80 characters, the longest that passes; the next row has
        // one more.
        QTest::newRow("80 characters") << "q" + QString(79, u'1') << true;
        QTest::newRow("81 characters") << "q" + QString(80, u'1') << false;
        QTest::newRow("name") << "llama3.2" << true;
        QTest::newRow("name and tag") << "gemma4:26b-a4b-it-qat" << true;
        // Capitals and an underscore are fine in the tag after the colon, while the next row shows
        // that a capital in the name is not.
        QTest::newRow("namespace") << "library/qwen3:8B_Q4" << true;
        QTest::newRow("upper-case name") << "Llama3" << false;
        QTest::newRow("starts with a dash") << "-rm" << false;
        QTest::newRow("two tags") << "a:b:c" << false;
        QTest::newRow("empty tag") << "qwen3:" << false;
        QTest::newRow("space") << "qwen 3" << false;
        // In a regular expression a plain $ also matches before a line break at the end, so this
        // row catches a check that relies on it.
        QTest::newRow("a line break after") << "qwen3\n" << false;
        QTest::newRow("empty") << "" << false;
    }

    void anOllamaTagIsANameAndAnOptionalTag()
    {
        QFETCH(QString, text);
        // QTEST fetches the expected value from the "valid" column itself, so that column needs no
        // QFETCH.
        QTEST(ConnectHelp::validOllamaTag(text), "valid");
    }

    void aPullFoldsItsLinesIntoProgress()
    {
        // One object takes all the lines in turn, so each check below depends on the lines fed
        // before it.
        PullProgress progress;
        progress.feed(R"({"status":"pulling manifest"})");
        QCOMPARE(progress.status, "pulling manifest");
        // No layer is known and no size is expected, so there is nothing to divide by; the answer
        // is 0.
        QCOMPARE(progress.fraction(0), 0.0);
        progress.feed(R"({"status":"pulling a1","digest":"sha256:a1","total":2000000000,"completed":500000000})");
        // This layer has a size but no completed count yet, so it adds 1000 to the total and
        // nothing to the bytes done.
        progress.feed(R"({"status":"pulling b2","digest":"sha256:b2","total":1000})");
        QCOMPARE(progress.completedBytes(), 500000000);
        // Only the first layers are announced: the expected size keeps the bar honest.
        QCOMPARE(progress.fraction(8000000000), 0.0625);
        // Without an expected size the known layers make up the whole: 500000000 of 2000000000 +
        // 1000.
        QCOMPARE(progress.fraction(0), 500000000.0 / 2000001000.0);

        // A line that isn't a JSON object is passed over, and so is a status that isn't text. The
        // last good status stays.
        for (const char *ignored : {"", "not json", "[1,2]", "\"success\"", "{\"status\":42}"})
            progress.feed(ignored);
        QCOMPARE(progress.status, "pulling b2");

        // The error wins within its line: the status beside it isn't taken over, so the "success"
        // there doesn't count.
        progress.feed(R"({"error":"pull model manifest: file does not exist","status":"success"})");
        QCOMPARE(progress.error, "pull model manifest: file does not exist");
        QCOMPARE(progress.status, "pulling b2");
        QVERIFY(!progress.succeeded);

        progress.feed(R"({"status":"success"})");
        QVERIFY(progress.succeeded);
        // Once reached, success stays, even when another status follows.
        progress.feed(R"({"status":"verifying"})");
        QVERIFY(progress.succeeded);

        // More bytes are reported than the layer's 2000000000, so the fraction is held at 1 and
        // the bar can't run past its end.
        progress.feed(R"({"digest":"sha256:a1","completed":9000000000})");
        QCOMPARE(progress.fraction(0), 1.0);
        // 1e30 doesn't fit into 64 bits. The count stops at the largest value instead of
        // overflowing, and the fraction stays at 1.
        progress.feed(R"({"digest":"sha256:a1","completed":1e30})");
        QCOMPARE(progress.completedBytes(), std::numeric_limits<qint64>::max());
        QCOMPARE(progress.fraction(0), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestConnectHelp)
#include "tst_connecthelp.moc"
