/*
 * Checks the small value types behind the window: colour names and hex forms, the layer mode, the
 * theme palette, sidebar items and the undo manager. The tests are independent and build what they
 * need in place. The undo test is the one where order matters, as its steps file new steps while
 * they run.
 */
#include "App/Core/LayerMode.h"
#include "App/Core/NamedColors.h"
#include "App/Core/SidebarItem.h"
#include "App/Core/ThemePalette.h"
#include "App/Core/UndoManager.h"

#include <QtTest>

class TestWindowTypes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void colourNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::addColumn<uint>("rgb");
        // Taken from the list itself, so the "GREY" row proves that spelling and capitals don't
        // matter without fixing the shade.
        const uint gray = *NamedColors::color(QStringLiteral("gray"));
        QTest::newRow("grey in capitals") << "GREY" << true << gray;
        QTest::newRow("hash and six digits") << "#1E90ff" << true << 0x1e90ffu;
        QTest::newRow("hash and five digits") << "#1e90f" << false << 0u;
        QTest::newRow("hash and bad digit") << "#1e90fg" << false << 0u;
        QTest::newRow("word outside the list") << "navy" << false << 0u;
        // color() wants the hash for a hex value, while fromHex() in the next test takes the same
        // digits without it.
        QTest::newRow("digits without hash are not a name") << "1e90ff" << false << 0u;
    }
    void colourNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QFETCH(uint, rgb);
        const auto colour = NamedColors::color(name);
        QCOMPARE(colour.has_value(), known);
        // An unknown name gives an empty optional, which must not be dereferenced; the 0 in those
        // rows is never compared.
        if (known)
            QCOMPARE(*colour, rgb);
        QVERIFY(!NamedColors::color(std::nullopt));
    }

    void hexForms()
    {
        QCOMPARE(NamedColors::fromHex(u"1e90ff"), std::optional<RGBColor>(0x1e90ff));
        QCOMPARE(NamedColors::fromHex(u"  #1E90FF\t"), std::optional<RGBColor>(0x1e90ff));
        // Spaces and a tab around the value are trimmed, as the line above shows, but a line break
        // is not.
        QVERIFY(!NamedColors::fromHex(u"#1e90ff\n"));
        QVERIFY(!NamedColors::fromHex(u"##1e90ff"));
        // Six characters long, and a number parser would accept the sign, so the characters have
        // to be checked as hex digits one by one.
        QVERIFY(!NamedColors::fromHex(u"+1e90f"));
    }

    void layers()
    {
        QCOMPARE(layerModeFromRaw(u"polished"), std::optional<LayerMode>(LayerMode::polished));
        QVERIFY(!layerModeFromRaw(u"Raw"));
    }

    void graphiteEditorVariables()
    {
        const ThemePalette p = ThemePalette::graphite();
        QCOMPARE(p.id, QStringLiteral("graphite"));
        QVERIFY(p.isDark);
        const QVariantMap v = p.editorVariables();
        // QVariantMap keeps its keys sorted, so the list is alphabetical, and adding a variable to
        // the palette means adding it here.
        QCOMPARE(v.keys(), (QStringList{"accent", "heading", "muted", "text"}));
        QCOMPARE(v.value("accent"), v.value("heading"));
        QCOMPARE(ThemePalette::cssHex(0x00a0ff), QStringLiteral("#00a0ff"));
        QCOMPARE(v.value("text").toString(), ThemePalette::cssHex(p.text));
    }

    void sidebarItemEqualityAndHash()
    {
        QCOMPARE(SidebarItem::section("a"), SidebarItem::section("a"));
        QVERIFY(SidebarItem::section("a") != SidebarItem::notebook("a"));
        QVERIFY(SidebarItem::tags() != SidebarItem::todos());
        // Unequal items may share a hash in general; this checks that the kind goes into it along
        // with the id.
        QVERIFY(qHash(SidebarItem::section("a")) != qHash(SidebarItem::notebook("a")));
        QSet<SidebarItem> set{SidebarItem::tag("x"), SidebarItem::tag("x"), SidebarItem::search()};
        QCOMPARE(set.size(), 2);
    }

    void undoManagerSidesAndTitles()
    {
        UndoManager undo(3);
        QCOMPARE(undo.undoMenuItemTitle(), QStringLiteral("Undo"));
        // The step files itself again by reference, so log, step and undo must all outlive the
        // filed steps; name and forward are copied because they belong to a call that has ended.
        QStringList log;
        // A step that files its own opposite each time it runs, like a journal replay.
        std::function<void(QString, bool)> step = [&](QString name, bool forward) {
            undo.registerStep(name, [&, name, forward] {
                log << (forward ? "redo " : "undo ") + name;
                step(name, !forward);
            });
        };
        for (const char *name : {"A", "B", "C", "D"})
            step(name, false);
        QCOMPARE(undo.undoCount(), 3); // "A" fell off
        QCOMPARE(undo.undoMenuItemTitle(), QStringLiteral("Undo D"));
        undo.undo();
        undo.undo();
        QCOMPARE(log, (QStringList{"undo D", "undo C"}));
        QCOMPARE(undo.redoMenuItemTitle(), QStringLiteral("Redo C"));
        // Undoing D and then C left B to undo and D, C to redo. This runs C, the last one undone,
        // which files its opposite on the undo side, so C can be undone again and D is next to
        // redo.
        undo.redo();
        QCOMPARE(log.last(), QStringLiteral("redo C"));
        QCOMPARE(undo.undoActionName(), QStringLiteral("C"));
        QCOMPARE(undo.redoActionName(), QStringLiteral("D"));
        step("E", false); // a new action forgets what could be redone
        QVERIFY(!undo.canRedo());
        QCOMPARE(undo.undoMenuItemTitle(), QStringLiteral("Undo E"));
    }
};

QTEST_GUILESS_MAIN(TestWindowTypes)
#include "tst_windowvalues.moc"
