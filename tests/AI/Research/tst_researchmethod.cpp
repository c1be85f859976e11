// The route by which research reaches the web, chosen from the back end and its preset alone; Gemini's own
// search giving way to a stored search key; and the route's stored form.
#include "AI/Research/ResearchMethod.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

const ResearchMethod kSession{ResearchMethod::Session{}};
const ResearchMethod kVeltSearch{ResearchMethod::VeltSearch{}};

ResearchMethod native(NativeSearchAPI api) { return {ResearchMethod::Native{api}}; }

// Gives a preset with any id, even one that isn't built in, such as "custom" or "deepseek". The
// other fields stay those of the openrouter preset, so a route that differs between two rows can
// only come from the id or the back end.
OpenAIPreset presetWithID(const QString &id)
{
    OpenAIPreset preset = OpenAIPreset::named(QStringLiteral("openrouter"));
    preset.id = id;
    return preset;
}

// Text that isn't a JSON object comes back as an empty object, so a stored value of another type
// can't be made with this helper; the row "no object at all" builds its value by hand.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Qt Test keeps column values in QVariant, which needs the type registered. The macro has to stand
// outside any namespace and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(ResearchMethod)

class TestResearchMethod : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyBackEndAndPresetHasOneRoute_data()
    {
        QTest::addColumn<AIProviderKind>("kind");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<ResearchMethod>("route");
        // These five back ends are paired with each preset to show that the preset has no say
        // there: Claude Code with the openai preset still uses its session. Only the compatible
        // endpoint looks at the id.
        for (const OpenAIPreset &preset : OpenAIPreset::all()) {
            const QByteArray id = preset.id.toUtf8();
            QTest::addRow("Claude Code, %s", id.constData()) << AIProviderKind::claudeCode << preset.id << kSession;
            QTest::addRow("Codex, %s", id.constData()) << AIProviderKind::codex << preset.id << kSession;
            QTest::addRow("Gemini CLI, %s", id.constData()) << AIProviderKind::gemini << preset.id << kSession;
            QTest::addRow("Ollama, %s", id.constData()) << AIProviderKind::ollama << preset.id << kVeltSearch;
            QTest::addRow("built-in, %s", id.constData()) << AIProviderKind::builtIn << preset.id << kVeltSearch;
        }
        const AIProviderKind endpoint = AIProviderKind::openAICompatible;
        QTest::newRow("endpoint, claude") << endpoint << "claude" << native(NativeSearchAPI::anthropic);
        QTest::newRow("endpoint, openai") << endpoint << "openai" << native(NativeSearchAPI::openAIResponses);
        QTest::newRow("endpoint, gemini") << endpoint << "gemini" << native(NativeSearchAPI::gemini);
        QTest::newRow("endpoint, xai") << endpoint << "xai" << native(NativeSearchAPI::xai);
        QTest::newRow("endpoint, openrouter") << endpoint << "openrouter" << native(NativeSearchAPI::openRouter);
        QTest::newRow("endpoint, custom") << endpoint << "custom" << kVeltSearch;
        // Ids are compared with case, so "Claude" is as unknown as "deepseek", and both fall back
        // to the search service.
        QTest::newRow("endpoint, an id in another case") << endpoint << "Claude" << kVeltSearch;
        QTest::newRow("endpoint, an unknown id") << endpoint << "deepseek" << kVeltSearch;
    }
    void everyBackEndAndPresetHasOneRoute()
    {
        QFETCH(AIProviderKind, kind);
        QFETCH(QString, preset);
        QFETCH(ResearchMethod, route);
        QCOMPARE(ResearchMethod::choose(kind, presetWithID(preset)), route);
        // Without a search key, research takes the same route.
        QCOMPARE(ResearchMethod::forResearch(kind, presetWithID(preset), false), route);
    }

    void withASearchKeyOnlyGeminisOwnSearchGivesWay_data()
    {
        QTest::addColumn<AIProviderKind>("kind");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<ResearchMethod>("route");
        const AIProviderKind endpoint = AIProviderKind::openAICompatible;
        // Without a key this pair searches through Gemini's own API, as the table above has it.
        // With a key it moves to the search service, while the other native routes stay as they
        // are.
        QTest::newRow("Gemini preset") << endpoint << "gemini" << kVeltSearch;
        QTest::newRow("Claude preset") << endpoint << "claude" << native(NativeSearchAPI::anthropic);
        QTest::newRow("OpenRouter preset") << endpoint << "openrouter" << native(NativeSearchAPI::openRouter);
        // The back end decides here, not the preset's id: the command-line tool keeps its session
        // although both go by the name gemini.
        QTest::newRow("Gemini command-line tool") << AIProviderKind::gemini << "gemini" << kSession;
    }
    void withASearchKeyOnlyGeminisOwnSearchGivesWay()
    {
        QFETCH(AIProviderKind, kind);
        QFETCH(QString, preset);
        QFETCH(ResearchMethod, route);
        QCOMPARE(ResearchMethod::forResearch(kind, presetWithID(preset), true), route);
    }

    void aRouteIsStoredAsAnObjectWithOneKey_data()
    {
        QTest::addColumn<ResearchMethod>("route");
        QTest::addColumn<QByteArray>("stored");
        // The single key names the case and its object holds what the case carries, under "_0". A
        // case that carries nothing still gets an empty object, not null.
        QTest::newRow("native") << native(NativeSearchAPI::xai) << QByteArray(R"({"native":{"_0":"xai"}})");
        QTest::newRow("native, responses") << native(NativeSearchAPI::openAIResponses)
                                           << QByteArray(R"({"native":{"_0":"openAIResponses"}})");
        QTest::newRow("session") << kSession << QByteArray(R"({"session":{}})");
        QTest::newRow("search service") << kVeltSearch << QByteArray(R"({"veltSearch":{}})");
    }
    void aRouteIsStoredAsAnObjectWithOneKey()
    {
        QFETCH(ResearchMethod, route);
        QFETCH(QByteArray, stored);
        // Checked in both directions, as each could be wrong alone. The compact form has no white
        // space, so the bytes can be compared.
        QCOMPARE(QJsonDocument(route.toJson()).toJson(QJsonDocument::Compact), stored);
        QCOMPARE(ResearchMethod::fromJson(QJsonDocument::fromJson(stored).object()), route);
    }

    void aStoredRouteIsReadLeniently_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<ResearchMethod>("route");
        // An API name that isn't recognised is read as openRouter instead of being refused, so the
        // stored route stays usable. A name that isn't a string is refused, as the next table
        // shows.
        QTest::newRow("an API no longer known") << json(R"({"native":{"_0":"bing"}})") << native(NativeSearchAPI::openRouter);
        // Only keys that name a case are counted. "extra" is passed over, whereas "session" beside
        // "veltSearch" makes two and is refused.
        QTest::newRow("an unrelated key beside the case") << json(R"({"session":{},"extra":1})") << kSession;
    }
    void aStoredRouteIsReadLeniently()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(ResearchMethod, route);
        QCOMPARE(ResearchMethod::fromJson(stored), route);
    }

    void aStoredRouteThatIsNotOneCaseIsRefused_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("sentence");
        const QString notOne = QStringLiteral("Invalid number of keys found, expected one.");
        // No case at all and two cases at once get the same sentence, since both break the rule of
        // exactly one.
        QTest::newRow("an empty object") << json("{}") << notOne;
        QTest::newRow("two cases") << json(R"({"session":{},"veltSearch":{}})") << notOne;
        QTest::newRow("native without its API") << json(R"({"native":{}})")
                                                << QStringLiteral("The native research route names no API (\u201c_0\u201d is missing).");
        QTest::newRow("an API that is no string") << json(R"({"native":{"_0":7}})")
                                                  << QStringLiteral("A web-search API is named by a string.");
        QTest::newRow("a case holding no object") << json(R"({"session":true})")
                                                  << QStringLiteral("The research route \u201csession\u201d holds no object.");
        QTest::newRow("no object at all") << QJsonValue(QStringLiteral("session"))
                                          << QStringLiteral("A research route is an object.");
    }
    void aStoredRouteThatIsNotOneCaseIsRefused()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QString, sentence);
        try {
            ResearchMethod::fromJson(stored);
            // Reached only when reading succeeded. QFAIL records the failure and returns, so a row
            // can't pass without the exception.
            QFAIL("read");
        } catch (const ResearchMethod::DecodeError &error) {
            QCOMPARE(error.sentence(), sentence);
        }
    }

    void anAPIsNameIsReadExactly()
    {
        QCOMPARE(nativeSearchAPIFromRaw(QStringLiteral("gemini")), NativeSearchAPI::gemini);
        // The lookup itself is strict and gives nullopt for a name in another case; falling back
        // to openRouter happens only when a stored route is read.
        QCOMPARE(nativeSearchAPIFromRaw(QStringLiteral("Gemini")), std::nullopt);
        // Each API must come back from its own raw name, because stored routes are written and
        // read through these names. An API added later has to be added to this list to be covered.
        for (NativeSearchAPI api : {NativeSearchAPI::anthropic, NativeSearchAPI::openAIResponses, NativeSearchAPI::gemini,
                                    NativeSearchAPI::xai, NativeSearchAPI::openRouter})
            QCOMPARE(nativeSearchAPIFromRaw(toRaw(api)), api);
    }
};

QTEST_GUILESS_MAIN(TestResearchMethod)
#include "tst_researchmethod.moc"
