/*
 * Checks how a connection step is turned into the small picture shown beside it, and the texts
 * drawn inside those pictures. The main test is a table: each row builds a step with stepDrawing
 * and names the whole Illustration that Illustrations::kind must return for it. Two further tests
 * cover the address bar's text and the imitation key. The functions are called directly with plain
 * values, so the tests need no window and no order between them.
 */
#include "AI/Setup/Illustrations.h"

#include <QtTest>

using Illustrations::Illustration;
using Illustrations::Picture;

namespace {
// Fills just the fields these rows vary, plus a fixed id. The button defaults to "Open page", so a
// row without a highlight shows whether the picture falls back to the button's text or to a text
// of its own.
ConnectHelp::Step stepDrawing(const QString &name, std::optional<QString> highlight = std::nullopt,
                              const QString &button = QStringLiteral("Open page"))
{
    ConnectHelp::Step step;
    step.id = QStringLiteral("s");
    step.illustration = name;
    step.highlight = std::move(highlight);
    step.button = button;
    return step;
}
} // namespace

class TestIllustrations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyNameDrawsItsPictureAndAnythingElseTheBrowser_data()
    {
        QTest::addColumn<ConnectHelp::Step>("step");
        QTest::addColumn<Illustration>("drawn");
        // Symbol cards take their caption from the table of names and not from the step, so these
        // rows expect fixed texts although each step also has a button. The last field is false
        // for all of them.
        const auto card = [](const char *symbol, const char *caption) {
            return Illustration{Picture::symbolCard, symbol, caption, false};
        };
        QTest::newRow("folder") << stepDrawing("folder") << Illustration{Picture::finder, {}, {}, false};
        QTest::newRow("menubar") << stepDrawing("menubar")
                                 << card("menubar.rectangle", "Ollama runs as a service, with no window");
        QTest::newRow("check") << stepDrawing("check") << card("checkmark.seal", "One short test message");
        QTest::newRow("install") << stepDrawing("install")
                                 << card("shield.lefthalf.filled.badge.checkmark",
                                         "Official download, checked before it runs");
        QTest::newRow("paste") << stepDrawing("paste") << Illustration{Picture::pasteMock, {}, {}, false};
        QTest::newRow("address") << stepDrawing("address") << card("link", "The service's API address");
        QTest::newRow("list") << stepDrawing("list") << card("list.bullet.rectangle", "The models your key can use");
        QTest::newRow("search") << stepDrawing("search")
                                << card("magnifyingglass", "API · Developers · Platform · Console");
        QTest::newRow("name") << stepDrawing("name") << card("character.cursor.ibeam", "The AI's name");
        // Without a highlight the copy picture says "Copy" and not the button's "Open page". The
        // two copy rows are also the only ones that expect true in the last field.
        QTest::newRow("copy without highlight") << stepDrawing("copy")
                                                << Illustration{Picture::browser, {}, "Copy", true};
        QTest::newRow("copy with highlight") << stepDrawing("copy", "Copy key")
                                             << Illustration{Picture::browser, {}, "Copy key", true};
        // Here the fallback is the button's text, unlike the copy picture above. A highlight, as
        // in the next row, takes its place.
        QTest::newRow("menu without highlight")
            << stepDrawing("menu") << Illustration{Picture::menuMock, {}, "Open page", false};
        QTest::newRow("menu with highlight")
            << stepDrawing("menu", "Export") << Illustration{Picture::menuMock, {}, "Export", false};
        QTest::newRow("file") << stepDrawing("file") << card("doc.badge.plus", "Choose it; the original isn't changed");
        QTest::newRow("progress") << stepDrawing("progress")
                                  << card("arrow.down.doc", "Velt reads, then adds a new notebook");
        QTest::newRow("report") << stepDrawing("report")
                                << card("list.bullet.clipboard", "What came across, and what didn't");
        QTest::newRow("fresh") << stepDrawing("fresh") << card("square.and.pencil", "Ctrl+N for a new page");
        QTest::newRow("permission") << stepDrawing("permission")
                                    << card("lock.open", "Click Allow when your desktop asks");
        QTest::newRow("app") << stepDrawing("app") << card("macwindow", "It opens on this device");
        QTest::newRow("browser") << stepDrawing("browser", "Create key")
                                 << Illustration{Picture::browser, {}, "Create key", false};
        // This name gets the plain browser picture, which follows the rule seen in the rows around
        // it: the highlight if there is one, otherwise the button's text.
        QTest::newRow("signin uses the button") << stepDrawing("signin")
                                                << Illustration{Picture::browser, {}, "Open page", false};
        QTest::newRow("download") << stepDrawing("download", "Download")
                                  << Illustration{Picture::browser, {}, "Download", false};
        // With neither highlight nor button text the caption is simply empty, and the browser is
        // still drawn.
        QTest::newRow("empty name, no texts") << stepDrawing("", std::nullopt, "")
                                              << Illustration{Picture::browser, {}, "", false};
        QTest::newRow("unknown name") << stepDrawing("hologram") << Illustration{Picture::browser, {}, "Open page", false};
        // "Folder" with a capital misses the finder picture that "folder" gets and ends at the
        // browser like an unknown name.
        QTest::newRow("names are case-sensitive") << stepDrawing("Folder")
                                                  << Illustration{Picture::browser, {}, "Open page", false};
    }
    void everyNameDrawsItsPictureAndAnythingElseTheBrowser()
    {
        QFETCH(ConnectHelp::Step, step);
        QFETCH(Illustration, drawn);
        // Compares the picture, symbol, caption and flag in one go, so a row fails when any one of
        // them differs.
        QCOMPARE(Illustrations::kind(step), drawn);
    }

    void theAddressBarNamesTheHostOrTheBrowser()
    {
        QCOMPARE(Illustrations::addressText(""), "your browser");
        // 200 letters and the 8 characters of ".example" make 208, and all of them must come back.
        // The function doesn't shorten a long host, so whoever draws it has to make it fit.
        const QString longHost = QString(200, u'a') + ".example";
        QCOMPARE(Illustrations::addressText(longHost), longHost);
    }

    void theMockKeyShowsOnlyThePrefixAndBullets()
    {
        // Twelve bullets whatever the option. The function is given an option and no key, so
        // neither the text nor its length can tell anything about a stored one.
        const QString bullets(12, QChar(0x2022));
        QCOMPARE(Illustrations::mockKey(std::nullopt), bullets);
        // An option with known key formats shows the prefix of its first format before the
        // bullets, so reordering the formats changes the picture.
        QCOMPARE(Illustrations::mockKey(SetupOptionID::gemini),
                 KeyFormats::formats(SetupOptionID::gemini).first().prefix + bullets);
        // Guards the comparison above: with an empty prefix it would only expect the bare bullets
        // and would no longer show that a prefix is put in front.
        QVERIFY(!KeyFormats::formats(SetupOptionID::gemini).first().prefix.isEmpty());
        // Ollama gets the same bare bullets as no option at all.
        QCOMPARE(Illustrations::mockKey(SetupOptionID::ollama), bullets);
        QCOMPARE(Illustrations::keyPlace(), "Keyring");
    }
};

QTEST_GUILESS_MAIN(TestIllustrations)
#include "tst_illustrations.moc"
