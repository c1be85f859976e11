// What the editor column decides about a page's clean version: the layer it shows, the cleaning line, the
// clean view's words, when "Accept All" acts, and how the AI's Markdown is shown without opening what it names.
#include "AI/CleanView/CleanLayers.h"
#include "AI/Panel/SafeLinks.h"
#include "AI/CleanView/LayerChoice.h"
#include "App/Core/CommandRegistry.h"
#include "Platform/Prefs.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(LayerMode)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(EngineState)

namespace {
PolishedSection section(const QString &heading, const QStringList &source, bool accepted = false)
{
    PolishedSection s;
    s.heading = heading;
    s.source = source;
    s.accepted = accepted;
    return s;
}
} // namespace

class TestCleanLayers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void theStoredLayerShowsOnlyOnAPageWithACleanVersion_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("hasClean");
        QTest::addColumn<LayerMode>("shown");
        QTest::newRow("nothing stored: side by side") << QVariant() << true << LayerMode::split;
        QTest::newRow("an unknown word: side by side") << QVariant("stacked") << true << LayerMode::split;
        QTest::newRow("not a word: side by side") << QVariant(3) << true << LayerMode::split;
        QTest::newRow("clean") << QVariant("polished") << true << LayerMode::polished;
        QTest::newRow("raw") << QVariant("raw") << true << LayerMode::raw;
        QTest::newRow("clean, but the page has none") << QVariant("polished") << false << LayerMode::raw;
    }
    void theStoredLayerShowsOnlyOnAPageWithACleanVersion()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, hasClean);
        QFETCH(LayerMode, shown);
        QTemporaryDir dir;
        Prefs prefs(dir.filePath("settings.json"));
        prefs.set("layerMode", stored);
        QCOMPARE(CleanLayers::effective(CleanLayers::stored(prefs), hasClean), shown);
        QCOMPARE(prefs.object("layerMode"), stored); // reading never rewrites the choice
    }

    void theLayerCommandsSetAndStoreTheChoice()
    {
        QTemporaryDir dir;
        Prefs prefs(dir.filePath("settings.json"));
        CommandRegistry commands;
        LayerChoice choice(prefs, commands);
        QSignalSpy changed(&choice, &LayerChoice::changed);
        QCOMPARE(choice.mode(), LayerMode::split);
        QVERIFY(commands.run("layer.next"));
        QCOMPARE(choice.mode(), LayerMode::polished);
        QVERIFY(commands.run("layer.next"));
        QCOMPARE(choice.mode(), LayerMode::raw);
        QVERIFY(commands.run("layer.polished"));
        QVERIFY(commands.run("layer.polished"));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(prefs.string("layerMode"), QStringLiteral("polished"));
        QCOMPARE(LayerChoice(prefs, commands).mode(), LayerMode::polished);
    }

    void theCleaningLineShowsOnlyWhileThisPageIsWorkedOn_data()
    {
        QTest::addColumn<EngineState>("state");
        QTest::addColumn<std::optional<QString>>("progress");
        QTest::addColumn<std::optional<QString>>("text");
        const std::optional<QString> none;
        QTest::newRow("working, progress") << EngineState::working("p1") << std::optional<QString>("Sections 2 of 5")
                                           << std::optional<QString>("Sections 2 of 5");
        QTest::newRow("working, none") << EngineState::working("p1") << none << std::optional<QString>("Cleaning up…");
        QTest::newRow("another page") << EngineState::working("p2") << std::optional<QString>("x") << none;
        QTest::newRow("waiting") << EngineState::waiting(PassTrigger::typingPause) << none << none;
        QTest::newRow("failed") << EngineState::failed("p1") << none << none;
    }
    void theCleaningLineShowsOnlyWhileThisPageIsWorkedOn()
    {
        QFETCH(EngineState, state);
        QFETCH(std::optional<QString>, progress);
        QFETCH(std::optional<QString>, text);
        QCOMPARE(CleanLayers::cleaningText(state, "p1", progress), text);
    }

    void aCardsWordsCountItsRawLines()
    {
        QCOMPARE(CleanLayers::heading(section("", {})), "Section");
        QCOMPARE(CleanLayers::heading(section("Next steps", {})), "Next steps");
        QCOMPARE(CleanLayers::replacesTitle(section("", {})), std::nullopt);
        QCOMPARE(CleanLayers::replacesTitle(section("", {"a"})), QStringLiteral("Replaces 1 raw line"));
        QCOMPARE(CleanLayers::replacesTitle(section("", {"a", "b", "c"})), QStringLiteral("Replaces 3 raw lines"));

        PolishedLayer layer;
        layer.model = QStringLiteral("CLAUDE haiku  4.5");
        const QDateTime now(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
        layer.generated = now.addSecs(-180);
        QCOMPARE(CleanLayers::caption(layer, now), "Claude Haiku 4.5 · 3 minutes ago · your raw notes are unchanged");
    }

    void theCaptionStopsSayingTheRawNotesAreUnchangedOnceASectionWentIn()
    {
        PolishedLayer layer;
        layer.model = QStringLiteral("small");
        const QDateTime now(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
        layer.generated = now.addSecs(-180);
        layer.sections = {section("A", {}), section("B", {})};
        QCOMPARE(CleanLayers::caption(layer, now), "Small · 3 minutes ago · your raw notes are unchanged");
        layer.sections[1].accepted = true;
        QCOMPARE(CleanLayers::caption(layer, now), "Small · 3 minutes ago");
    }

    void acceptAllActsWhileASectionIsLeftToAccept_data()
    {
        QTest::addColumn<std::optional<PolishedLayer>>("layer");
        QTest::addColumn<bool>("enabled");
        PolishedLayer empty;
        PolishedLayer mixed;
        mixed.sections = {section("A", {}, true), section("B", {})};
        PolishedLayer done;
        done.sections = {section("A", {}, true), section("B", {}, true)};
        QTest::newRow("no clean version") << std::optional<PolishedLayer>() << false;
        QTest::newRow("no sections") << std::optional(empty) << false;
        QTest::newRow("one left") << std::optional(mixed) << true;
        QTest::newRow("all accepted") << std::optional(done) << false;
    }
    void acceptAllActsWhileASectionIsLeftToAccept()
    {
        QFETCH(std::optional<PolishedLayer>, layer);
        QFETCH(bool, enabled);
        QCOMPARE(CleanLayers::canAcceptAll(layer), enabled);
    }

    void onlyWebAndMailLinksStayLinks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        QTest::newRow("https") << "See [the deck](https://example.com/a?b=1&c=2)."
                               << "See <a href=\"https://example.com/a?b=1&amp;c=2\">the deck</a>.";
        QTest::newRow("mailto") << "[Ann](mailto:ann@example.com)" << "<a href=\"mailto:ann@example.com\">Ann</a>";
        QTest::newRow("file") << "[notes](file:///etc/passwd)" << "notes";
        QTest::newRow("smb") << "[share](smb://server/x) and **more**" << "share and <b>more</b>";
        QTest::newRow("another program's scheme") << "[run](vscode://open?x=1)" << "run";
        QTest::newRow("javascript") << "[x](javascript:alert(1))" << "x";
        QTest::newRow("no host") << "[x](http:///path)" << "x";
        QTest::newRow("a long word gets places to wrap")
            << QString(30, u'x') + " [" + QString(26, u'y') + "](https://example.com/" + QString(40, u'z') + ")"
            << QString(24, u'x') + QChar(0x200B) + "xxxxxx <a href=\"https://example.com/" + QString(40, u'z') + "\">"
                   + QString(24, u'y') + QChar(0x200B) + "yy</a>";
        QTest::newRow("HTML arrives as text") << "<img src=\"http://a.io/t.png\"> <b>hi</b>"
                                              << "&lt;img src=&quot;http://a.io/t.png&quot;&gt; &lt;b&gt;hi&lt;/b&gt;";
    }
    void onlyWebAndMailLinksStayLinks()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        // The fragment keeps the AI's line breaks and blanks as they are.
        QCOMPARE(SafeLinks::html(markdown),
                 QStringLiteral("<span style=\"white-space: pre-wrap\">") + html + QStringLiteral("</span>"));
    }
};

QTEST_GUILESS_MAIN(TestCleanLayers)
#include "tst_cleanlayers.moc"
