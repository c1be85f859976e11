/*
 * Checks how page templates are seeded, listed, read, restored, filled in and saved, with real
 * files in a temporary directory. The tests that touch files share one folder path, which init()
 * clears beforehand, so nothing carries over from one test to the next. Files are planted with put
 * and read back as raw bytes with contentOf, while the store under test is built afresh on the
 * same path. The rendering tests need no folder: they fill a PageTemplate by hand and pass in a
 * fixed moment.
 */
#include "App/Operations/PageTemplates.h"
#include "Storage/PageDocument.h"
#include "Support/LibraryFiles.h"

#include <QtTest>
#include <QTemporaryDir>

using namespace LibraryFiles;

class TestPageTemplates : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Only the path is given here. After init() nothing exists at it, so a test starts with the
    // folder missing.
    QString folder() const { return m_dir.filePath(QStringLiteral("templates")); }

    // Keeps the order load() returned, so comparing the result checks the sorting as well as the
    // selection.
    static QStringList names(const QList<PageTemplate> &templates)
    {
        QStringList out;
        for (const PageTemplate &t : templates)
            out << t.name;
        return out;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row. Both removals
    // are needed: the first does nothing when a plain file sits at the path, as
    // aPlainFileInPlaceOfTheFolderCountsAsSeeded leaves one, and the second cannot remove a
    // folder.
    void init()
    {
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
    }

    // The byte counts leave out the line end that closes the file, so Meeting Notes with 231 must
    // be 232 bytes on disk. Any change to a built-in text needs its count changed here.
    void theBuiltInsAreWrittenByteForByte_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bytes");
        QTest::newRow("Meeting Notes") << "Meeting Notes" << 231;
        QTest::newRow("Sales Call") << "Sales Call" << 234;
        QTest::newRow("Research") << "Research" << 147;
        QTest::newRow("Project Spec") << "Project Spec" << 221;
        QTest::newRow("Sales Meeting") << "Sales Meeting" << 229;
        QTest::newRow("Daily Journal") << "Daily Journal" << 133;
    }
    void theBuiltInsAreWrittenByteForByte()
    {
        QFETCH(QString, name);
        QFETCH(int, bytes);
        TemplateStore(folder()).seedIfNeeded();
        const QByteArray file = contentOf(folder() + u'/' + name + QStringLiteral(".md"));
        QCOMPARE(file.size(), bytes + 1);
        // Exactly one line end closes the file, and no line may end in a space.
        QVERIFY(file.endsWith("\n") && !file.endsWith("\n\n"));
        QVERIFY(!file.contains(" \n"));
    }

    void seedingHappensOncePerLibrary()
    {
        TemplateStore store(folder());
        store.seedIfNeeded();
        // The list comes back in name order, not in the order of the data rows above.
        QCOMPARE(names(store.load()), (QStringList{"Daily Journal", "Meeting Notes", "Project Spec", "Research",
                                                   "Sales Call", "Sales Meeting"}));
        // A template deleted by itself stays deleted, because the folder still exists and that
        // counts as seeded. Only when the whole folder is gone, as below, are all six written
        // again.
        QVERIFY(QFile::remove(folder() + QStringLiteral("/Research.md")));
        store.seedIfNeeded();
        QVERIFY(!names(store.load()).contains("Research"));

        QVERIFY(QDir(folder()).removeRecursively());
        store.seedIfNeeded();
        QCOMPARE(store.load().size(), 6);
    }

    // Seeding must leave the user's file untouched, and loading from such a path gives an empty
    // list.
    void aPlainFileInPlaceOfTheFolderCountsAsSeeded()
    {
        put(folder(), "not a folder");
        TemplateStore store(folder());
        store.seedIfNeeded();
        QVERIFY(store.load().isEmpty());
        QCOMPARE(contentOf(folder()), QByteArray("not a folder"));
    }

    void onlyVisibleMarkdownFilesDirectlyInTheFolderAreListed()
    {
        QDir().mkpath(folder() + QStringLiteral("/sub"));
        for (const char *name : {"a.md", "b.MD", ".hidden.md", "c.txt", "sub/d.md", "Z.md", "x.y.md"})
            put(folder() + u'/' + QLatin1String(name), "body");
        // Three of the seven files qualify. The suffix must be lower-case, so b.MD is left out,
        // and "Z" before "a" shows that sorting is by character code. Only the last suffix is cut
        // off, so x.y.md is named "x.y".
        QCOMPARE(names(TemplateStore(folder()).load()), (QStringList{"Z", "a", "x.y"}));
    }

    void filesAreReadAsTheUserWroteThem_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("body");
        QTest::newRow("no front matter: the file name is the title")
            << QByteArray("Just text\n") << "T" << QStringList() << "" << "Just text\n";
        // The byte-order mark has to be skipped before the opening dashes can be recognised. Tags
        // come back in lower case, so [A, b] gives a and b, and the blank line after the front
        // matter is not part of the body.
        QTest::newRow("byte-order mark and CRLF read as plain LF")
            << QByteArray("\xEF\xBB\xBF---\r\ntitle: Hi\r\ntags: [A, b]\r\nmode: x\r\n---\r\n\r\nBody\r\n")
            << "Hi" << QStringList{"a", "b"} << "x" << "Body\n";
        // A title that is present but empty must not fall back to the file name "T", as a missing
        // one does in the first row.
        QTest::newRow("an empty quoted title stays empty")
            << QByteArray("---\ntitle: \"\"\n---\n\nB\n") << "" << QStringList() << "" << "B\n";
    }
    void filesAreReadAsTheUserWroteThem()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, title);
        QFETCH(QStringList, tags);
        QFETCH(QString, mode);
        QFETCH(QString, body);
        put(folder() + QStringLiteral("/T.md"), file);
        const QList<PageTemplate> all = TemplateStore(folder()).load();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all[0].title, title);
        QCOMPARE(all[0].tags, tags);
        // An absent mode and an empty one both compare equal to "" here, so the rows cannot tell
        // them apart.
        QCOMPARE(all[0].mode.value_or(QString()), mode);
        QCOMPARE(all[0].body, body);
    }

    void ensureRewritesOnlyAMissingBuiltIn()
    {
        TemplateStore store(folder());
        store.seedIfNeeded();
        const QString path = folder() + QStringLiteral("/Sales Meeting.md");
        put(path, "---\ntitle: Mine\n---\n\nEdited\n");
        // The file on disk wins over the built-in text, so the user's edit is returned and, as the
        // next check shows, not overwritten.
        QCOMPARE(store.ensure("Sales Meeting")->body, QStringLiteral("Edited\n"));
        QCOMPARE(contentOf(path), QByteArray("---\ntitle: Mine\n---\n\nEdited\n"));

        QFile::remove(path);
        QCOMPARE(store.ensure("Sales Meeting")->title, QStringLiteral("Meeting \u2014 {{isodate}}"));
        QCOMPARE(contentOf(path), TemplateStore::builtInText("Sales Meeting")->toUtf8());

        // A name that is neither on disk nor built in gives nothing, and no file is created for
        // it.
        QVERIFY(!store.ensure("Not Built In"));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/Not Built In.md")));
    }

    void placeholdersAreFilledForTheMoment_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("renderedTitle");
        QTest::addColumn<QString>("renderedBody");
        // The character before AM is U+202F, a narrow no-break space; a plain space would not
        // compare equal.
        QTest::newRow("the long date has no weekday; the time is short")
            << "{{isodate}}" << "{{date}}, {{time}}" << "2026-03-05" << "March 5, 2026, 9:07\u202FAM";
        QTest::newRow("{{title}} in the title is the template's name") << "Research: {{title}}" << "" << "Research: R" << "";
        // The title is filled first and its result goes into the body: "{{weekday}}, {{date}}"
        // becomes "Thursday, March 5, 2026", which then replaces {{title}}.
        QTest::newRow("{{title}} in the body is the rendered title")
            << "{{weekday}}, {{date}}" << "# {{title}}" << "Thursday, March 5, 2026" << "# Thursday, March 5, 2026";
        QTest::newRow("other spellings stay as written")
            << "{{Date}} {{ date }} {{other}}" << "" << "{{Date}} {{ date }} {{other}}" << "";
    }
    void placeholdersAreFilledForTheMoment()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, renderedTitle);
        QFETCH(QString, renderedBody);
        PageTemplate t;
        t.name = QStringLiteral("R");
        t.title = title;
        t.body = body;
        // The moment and the locale are both fixed, so the expected texts do not depend on the
        // machine's date or language.
        const QDateTime moment(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime);
        const auto out = t.rendered(moment, QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(out.title, renderedTitle);
        QCOMPARE(out.body, renderedBody);
    }

    void theISODateIsTheLocalDayJustAfterMidnight()
    {
        PageTemplate t;
        t.title = QStringLiteral("{{isodate}}");
        // Five past midnight is still the previous day in UTC for zones east of Greenwich, so a
        // conversion to UTC there would give 2026-03-04.
        const QDateTime moment(QDate(2026, 3, 5), QTime(0, 5), Qt::LocalTime);
        QCOMPARE(t.rendered(moment).title, QStringLiteral("2026-03-05"));
    }

    void savingAPageNeverOverwritesATemplate()
    {
        PageDocument page = PageDocument::parse(
            QStringLiteral("---\nid: X\ntitle: \"Weekly: sync\"\ntags: [a, b]\nmode: meeting\ncreated: 2020-01-01T00:00:00Z\n---\n\nKeep {{date}}\n"));
        TemplateStore store(folder());
        const QString first = store.saveFromPage(QStringLiteral("Weekly"), page);
        const QString second = store.saveFromPage(QStringLiteral("Weekly"), page);
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("Weekly.md"));
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("Weekly 2.md"));
        // The page's id and creation date are dropped, while title, tags and mode are kept. The
        // placeholder in the body is stored unfilled, to be filled when the template is used.
        QCOMPARE(contentOf(first), QByteArray("---\ntitle: \"Weekly: sync\"\ntags: [a, b]\nmode: meeting\n---\n\nKeep {{date}}\n"));

        // A page without a title gets the template's name as its title.
        PageDocument untitled = PageDocument::parse(QStringLiteral("Plain\n"));
        QCOMPARE(contentOf(store.saveFromPage(QStringLiteral("Bare"), untitled)), QByteArray("---\ntitle: Bare\n---\n\nPlain\n"));
    }
};

QTEST_GUILESS_MAIN(TestPageTemplates)
#include "tst_pagetemplates.moc"
