// A page's link groups kept in its ".links.json" and read back after a restart; a damaged file or an
// attachment folder that leads elsewhere loses and touches nothing.
#include "AI/Links/LinksFile.h"

#include "Support/LibraryFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using Links::Group;
using Links::Link;
using Links::Saved;
using LibraryFiles::contentOf;
using LibraryFiles::put;

namespace {

// Each optional field is set in one group and empty in the other, so a round trip covers both
// states.
Saved sample()
{
    Saved saved;
    saved.order = {QStringLiteral("person|jane doe|acme"), QStringLiteral("company|acme")};
    // UTC and whole seconds, matching the text form in the file, so the time read back equals the
    // one stored.
    saved.updated = QDateTime(QDate(2025, 3, 4), QTime(10, 15), Qt::UTC);
    saved.groups.insert(saved.order.at(0),
                        Group{saved.order.at(0), QStringLiteral("Jane Doe \u00B7 Acme"),
                              {Link{QStringLiteral("LinkedIn"), QStringLiteral("Jane Doe"),
                                    QStringLiteral("https://www.linkedin.com/in/janedoe/"), std::nullopt}},
                              std::nullopt, true});
    saved.groups.insert(saved.order.at(1),
                        Group{saved.order.at(1), QStringLiteral("Acme Corp (ACME)"),
                              {Link{QStringLiteral("10-K"), QStringLiteral("Annual report"),
                                    QStringLiteral("https://www.sec.gov/x"), QStringLiteral("2025-02-01")}},
                              QStringLiteral("No confident match"), std::nullopt});
    // This group is in the map but not in the order: it must survive storing, though it would not
    // be shown.
    saved.groups.insert(QStringLiteral("gone"), Group{QStringLiteral("gone"), QStringLiteral("Gone"), {}, std::nullopt, std::nullopt});
    return saved;
}

// A small, complete record that loads, with one unknown key. Other tests damage a copy by
// replacing a piece of it, so the replaced text must match these bytes exactly.
const QByteArray kWhole = R"({"groups":{"k":{"heading":"H","key":"k","links":[{"label":"News","title":"T","url":"https://e.com/"}]}},)"
                          R"("order":["k"],"updated":"2025-03-04T10:15:00Z","unknown":1})";

} // namespace

class TestLinksFile : public QObject {
    Q_OBJECT

private:
    // The temporary folder lasts for the whole run, while the library inside it is made and
    // removed around every test and every data row.
    QTemporaryDir m_dir;
    QString m_root;
    QString m_page;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_root = m_dir.path() + QStringLiteral("/Library");
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Notes")));
        m_page = m_root + QStringLiteral("/Notes/Acme call.md");
        put(m_page, "---\ntitle: Acme call\n---\n");
    }
    void cleanup() { QVERIFY(QDir(m_root).removeRecursively()); }

    void aStoredRecordReadsBackEqualFromBesideThePage()
    {
        QVERIFY(LinksFile::store(sample(), m_page, m_root));
        // The folder takes the page's name with .assets in place of .md. Nothing here creates it
        // beforehand, so storing has to.
        const QString file = m_root + QStringLiteral("/Notes/Acme call.assets/.links.json");
        QCOMPARE(LinksFile::path(m_page, m_root), std::optional(file));
        QCOMPARE(LinksFile::load(m_page, m_root), std::optional(sample()));
        const QByteArray written = contentOf(file);
        QVERIFY(written.contains("\"2025-03-04T10:15:00Z\""));
        QVERIFY(written.indexOf("\"groups\"") < written.indexOf("\"order\""));
        // An optional field without a value is left out of the file, written neither as null nor
        // as false.
        QVERIFY(!written.contains("null"));
        QVERIFY(!written.contains("false"));
    }

    void damagedFilesReadAsNoneAndStayAsTheyAre_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"order\": [");
        // The byte 0xff can never occur in UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe{}");
        QTest::newRow("order missing") << QByteArray(R"({"groups":{},"updated":"2025-03-04T10:15:00Z"})");
        QTest::newRow("order not a list") << QByteArray(R"({"groups":{},"order":"k","updated":"2025-03-04T10:15:00Z"})");
        // A date alone is a valid ISO 8601 date, yet it is refused, because the record needs the
        // moment of the update.
        QTest::newRow("a day without a time") << QByteArray(R"({"groups":{},"order":[],"updated":"2025-03-04"})");
        QTest::newRow("updated a number") << QByteArray(R"({"groups":{},"order":[],"updated":1741083300})");
        // The comma goes with the key, so the text is still valid JSON and only the missing url
        // can be the reason for refusing it.
        QTest::newRow("a link without its url") << QByteArray(kWhole).replace(",\"url\":\"https://e.com/\"", "");
        QTest::newRow("provisional as text") << QByteArray(kWhole).replace(R"("key":"k",)", R"("key":"k","provisional":"yes",)");
        QTest::newRow("groups a list") << QByteArray(R"({"groups":[],"order":[],"updated":"2025-03-04T10:15:00Z"})");
    }
    void damagedFilesReadAsNoneAndStayAsTheyAre()
    {
        QFETCH(QByteArray, bytes);
        const QString file = *LinksFile::path(m_page, m_root);
        put(file, bytes);
        QVERIFY(!LinksFile::load(m_page, m_root));
        // Loading must not repair, empty or delete a file it cannot read.
        QCOMPARE(contentOf(file), bytes);
    }

    void optionalKeysReadAsWrittenAndUnknownKeysAreIgnored()
    {
        const QString file = *LinksFile::path(m_page, m_root);
        // A written false and a written null are told apart: false is read as a value, null as no
        // value.
        put(file, QByteArray(kWhole).replace(R"("key":"k",)", R"("key":"k","provisional":false,"note":null,)"));
        const std::optional<Saved> saved = LinksFile::load(m_page, m_root);
        QVERIFY(saved);
        const Group group = saved->groups.value(QStringLiteral("k"));
        QCOMPARE(group.provisional, std::optional(false));
        QVERIFY(!group.note);
        QVERIFY(!group.links.at(0).detail);
        // The same group without a provisional value is not equal, so false and missing stay two
        // different states.
        QVERIFY(group != (Group{group.key, group.heading, group.links, group.note, std::nullopt}));
    }

    void onlyOrderedGroupsWithANoteOrALinkAreShown()
    {
        Saved saved = sample();
        // Of the four keys, "gone" has neither note nor link and "no group" has no entry in the
        // map. Both are passed over without leaving a gap.
        saved.order = {QStringLiteral("gone"), QStringLiteral("company|acme"), QStringLiteral("no group"),
                       QStringLiteral("person|jane doe|acme")};
        const QList<Group> shown = saved.shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).key, QStringLiteral("company|acme"));
        QCOMPARE(shown.at(1).key, QStringLiteral("person|jane doe|acme"));
        saved.order = {};
        QVERIFY(saved.shown().isEmpty());
    }

    void linksAreTheSameRowByLabelAndAddressButEqualOnlyInEveryField()
    {
        const Link link{QStringLiteral("News"), QStringLiteral("A"), QStringLiteral("https://e.com/"), std::nullopt};
        Link retitled = link;
        retitled.title = QStringLiteral("B");
        Link emptyDetail = link;
        // A detail that is present but empty is not the same as no detail, both in comparing and
        // in hashing.
        emptyDetail.detail = QString();
        // The id leaves the title out, so a link whose title changes remains the same row.
        QCOMPARE(retitled.id(), link.id());
        QVERIFY(retitled != link);
        QVERIFY(emptyDetail != link);
        QVERIFY(qHash(emptyDetail) != qHash(link));
    }

    void throughAnAttachmentFolderLeadingElsewhereNothingIsReadWrittenOrDeleted_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("attachment folder is a file") << "file";
        QTest::newRow("attachment folder links out") << "folder link";
        QTest::newRow("links file links out") << "file link";
    }
    void throughAnAttachmentFolderLeadingElsewhereNothingIsReadWrittenOrDeleted()
    {
        QFETCH(QString, kind);
        const QString assets = m_root + QStringLiteral("/Notes/Acme call.assets");
        const QString outside = m_dir.path() + QStringLiteral("/Outside");
        QVERIFY(QDir().mkpath(outside));
        // The file outside is a complete record, so if loading gives nothing, the cause is the way
        // to it and not its content.
        put(outside + QStringLiteral("/.links.json"), kWhole);
        if (kind == QLatin1String("file")) {
            put(assets, "not a folder");
        } else if (kind == QLatin1String("folder link")) {
            QVERIFY(QFile::link(outside, assets));
        } else {
            QVERIFY(QDir().mkpath(assets));
            QVERIFY(QFile::link(outside + QStringLiteral("/.links.json"), assets + QStringLiteral("/.links.json")));
        }

        QVERIFY(!LinksFile::path(m_page, m_root));
        QVERIFY(!LinksFile::load(m_page, m_root));
        QVERIFY(!LinksFile::store(sample(), m_page, m_root));
        // Removing reports nothing, so what it did shows only in the files checked below.
        LinksFile::remove(m_page, m_root);

        QCOMPARE(contentOf(outside + QStringLiteral("/.links.json")), kWhole);
        // Whatever stands in the way must itself survive: the plain file with its content, or the
        // link as a link.
        if (kind == QLatin1String("file"))
            QCOMPARE(contentOf(assets), QByteArray("not a folder"));
        else if (kind == QLatin1String("folder link"))
            QVERIFY(QFileInfo(assets).isSymLink());
        else
            QVERIFY(QFileInfo(assets + QStringLiteral("/.links.json")).isSymLink());
        // This folder lies beside the library, where cleanup() does not reach, so the test removes
        // it itself.
        QVERIFY(QDir(outside).removeRecursively());
    }

    void removingDeletesTheFileAndAMissingOneIsNoFailure()
    {
        // Nothing has been stored yet, so this call meets neither the file nor its folder.
        LinksFile::remove(m_page, m_root);
        QVERIFY(LinksFile::store(sample(), m_page, m_root));
        LinksFile::remove(m_page, m_root);
        QVERIFY(!QFileInfo::exists(*LinksFile::path(m_page, m_root)));
        QVERIFY(!LinksFile::load(m_page, m_root));
    }
};

// Only files are touched here, so the test runs without a GUI application and needs no display.
QTEST_GUILESS_MAIN(TestLinksFile)
#include "tst_linksfile.moc"
