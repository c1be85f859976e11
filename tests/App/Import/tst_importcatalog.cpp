#include "App/Import/ImportCatalog.h"
#include "Net/HTTPTransport.h"
#include "Platform/ProductSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QtTest>

#include <functional>

namespace {

QJsonArray stringsJson(const QStringList &items)
{
    return QJsonArray::fromStringList(items);
}

QJsonObject troubleJson(const ConnectHelp::Trouble &t)
{
    return {{"problem", t.problem}, {"fix", t.fix}};
}

// The published form, as the web service writes it.
QJsonObject catalogJson(const ImportCatalog &catalog)
{
    QJsonArray tiles;
    for (const ImportCatalog::Tile &tile : catalog.tiles) {
        QJsonArray steps;
        for (const ConnectHelp::Step &s : tile.steps) {
            QJsonArray trouble;
            for (const auto &t : s.trouble)
                trouble.append(troubleJson(t));
            QJsonObject step{{"id", s.id},          {"title", s.title},       {"instruction", s.instruction},
                             {"button", s.button},  {"illustration", s.illustration}, {"helpLink", s.helpLink},
                             {"trouble", trouble}};
            if (s.link)
                step["link"] = *s.link;
            if (s.highlight)
                step["highlight"] = *s.highlight;
            steps.append(step);
        }
        tiles.append(QJsonObject{{"id", tile.id},
                                 {"name", tile.name},
                                 {"summary", tile.summary},
                                 {"time", tile.time},
                                 {"method", tile.method},
                                 {"detection", QJsonObject{{"apps", stringsJson(tile.detection.apps)},
                                                           {"downloads", stringsJson(tile.detection.downloads)}}},
                                 {"comesAcross", stringsJson(tile.comesAcross)},
                                 {"doesNotComeAcross", stringsJson(tile.doesNotComeAcross)},
                                 {"lastChecked", tile.lastChecked},
                                 {"helpPage", tile.helpPage},
                                 {"steps", steps}});
    }
    QJsonArray general;
    for (const auto &t : catalog.general)
        general.append(troubleJson(t));
    return {{"schema", catalog.schema}, {"updated", catalog.updated}, {"tiles", tiles}, {"general", general}};
}

QByteArray bytesOf(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ImportCatalog::Tile &tileIn(ImportCatalog &c, const QString &id)
{
    for (ImportCatalog::Tile &t : c.tiles)
        if (t.id == id)
            return t;
    qFatal("no tile %s", qPrintable(id));
}

const QString kExpectedOrder = R"(["onenote", "evernote", "notion", "appleNotes", "keep", "obsidian", "bear", "files", "fresh"])";

struct Breakage {
    const char *name;
    std::function<void(ImportCatalog &)> change;
    QString problem; // empty: passes
};

// Each row breaks (or bends without breaking) one rule of the built-in catalog.
const QList<Breakage> &breakages()
{
    static const QList<Breakage> rows{
        {"schema other than 1", [](ImportCatalog &c) { c.schema = 2; }, "schema 2 isn't 1"},
        {"tiles swapped", [](ImportCatalog &c) { c.tiles.swapItemsAt(1, 2); }, "the tiles aren't " + kExpectedOrder},
        {"tile missing", [](ImportCatalog &c) { c.tiles.removeAt(4); }, "the tiles aren't " + kExpectedOrder},
        {"extra tile", [](ImportCatalog &c) { c.tiles.append(c.tiles.first()); c.tiles.last().id = "roam"; },
         "the tiles aren't " + kExpectedOrder},
        {"blank time", [](ImportCatalog &c) { tileIn(c, "keep").time = " \n\t "; }, "tile “keep” is empty"},
        {"title of 700 with spaces around passes",
         [](ImportCatalog &c) { tileIn(c, "keep").steps[0].title = "  " + QString(700, 'x') + "\n"; }, ""},
        {"700 accented letters pass, each a letter and a combining accent",
         [](ImportCatalog &c) { tileIn(c, "keep").steps[0].title = QString("e\u0301").repeated(700); }, ""},
        {"title of 701", [](ImportCatalog &c) { tileIn(c, "keep").steps[0].title = QString(701, 'x'); },
         "keep ▸ open is longer than 700 characters"},
        {"button of 61", [](ImportCatalog &c) { tileIn(c, "bear").steps[1].button = QString(61, 'b'); },
         "bear ▸ export is longer than 60 characters"},
        {"help page elsewhere", [](ImportCatalog &c) { tileIn(c, "notion").helpPage += "/"; },
         "tile “notion” help page isn't " + ImportCatalog::helpAddress() + "/notion"},
        {"step missing", [](ImportCatalog &c) { tileIn(c, "bear").steps.removeAt(1); },
         R"(tile “bear” has steps ["open", "choose", "import", "done"])"},
        {"no steps", [](ImportCatalog &c) { tileIn(c, "fresh").steps.clear(); }, "tile “fresh” has steps []"},
        {"list item of 201", [](ImportCatalog &c) { tileIn(c, "files").doesNotComeAcross.append(QString(201, 'z')); },
         "tile “files” list item is longer than 200 characters"},
        {"8 notes pass",
         [](ImportCatalog &c) { auto &s = tileIn(c, "obsidian").steps[0]; while (s.trouble.size() < 8) s.trouble.append(s.trouble[0]); },
         ""},
        {"9 notes",
         [](ImportCatalog &c) { auto &s = tileIn(c, "obsidian").steps[0]; while (s.trouble.size() < 9) s.trouble.append(s.trouble[0]); },
         "obsidian ▸ choose has more than 8 notes"},
        {"blank fix", [](ImportCatalog &c) { tileIn(c, "evernote").steps[2].trouble[1].fix = " "; },
         "evernote ▸ choose is empty"},
        {"plain http link", [](ImportCatalog &c) { tileIn(c, "keep").steps[0].link = "http://takeout.google.com/x"; },
         "keep ▸ open links to a site Velt doesn't open (http://takeout.google.com/x)"},
        {"link without host", [](ImportCatalog &c) { tileIn(c, "keep").steps[0].link = "https:///x"; },
         "keep ▸ open links to a site Velt doesn't open (https:///x)"},
        {"link to another site", [](ImportCatalog &c) { tileIn(c, "keep").steps[0].link = "https://evil.example/keep"; },
         "keep ▸ open links to a site Velt doesn't open (https://evil.example/keep)"},
        {"link host in capitals passes",
         [](ImportCatalog &c) { tileIn(c, "keep").steps[0].link = "https://TAKEOUT.Google.com/settings"; }, ""},
        {"link to our own site passes",
         [](ImportCatalog &c) { tileIn(c, "keep").steps[0].link = "https://www." + ProductSite::host() + "/help"; }, ""},
        {"unknown illustration", [](ImportCatalog &c) { tileIn(c, "notion").steps[1].illustration = "cat"; },
         "notion ▸ export has an unknown illustration"},
        {"connect-help illustration passes", [](ImportCatalog &c) { tileIn(c, "notion").steps[1].illustration = "menubar"; }, ""},
        {"help link of another tile",
         [](ImportCatalog &c) { tileIn(c, "notion").steps[0].helpLink = ImportCatalog::helpAddress() + "/keep#open"; },
         "notion ▸ open's help link isn't on " + ImportCatalog::helpAddress() + "/notion"},
        {"blank general note", [](ImportCatalog &c) { c.general[2].problem = "\n"; }, "general help is empty"},
        {"first rule broken wins", [](ImportCatalog &c) { c.general[0].fix.clear(); tileIn(c, "onenote").name.clear(); },
         "tile “onenote” is empty"},
    };
    return rows;
}

// A transport that answers at once with a canned reply or failure, recording the request.
class CannedTransport : public HTTPTransport {
public:
    std::optional<HTTPResponse> reply;
    std::optional<HTTPTransport::Failure> failure;
    QList<HTTPRequest> sent;

    QFuture<HTTPResponse> send(const HTTPRequest &request) override
    {
        sent.append(request);
        QPromise<HTTPResponse> promise;
        promise.start();
        if (failure)
            promise.setException(std::make_exception_ptr(*failure));
        else
            promise.addResult(*reply);
        promise.finish();
        return promise.future();
    }
};

} // namespace

class TestImportCatalog : public QObject {
    Q_OBJECT
private slots:
    void theBuiltInCatalogPassesItsChecksAndReadsAsWritten()
    {
        const ImportCatalog &c = ImportCatalog::bundled();
        QCOMPARE(ImportCatalog::problem(c), std::nullopt);
        QCOMPARE(c.updated, QString("2026-10-22"));
        QCOMPARE(c.general.size(), 3);
        for (const auto &tile : c.tiles) {
            QVERIFY2(!tile.time.isEmpty(), qPrintable(tile.id));
            for (const auto &step : tile.steps)
                QCOMPARE(step.helpLink, ImportCatalog::helpAddress() + "/" + tile.id + "#" + step.id);
        }
        QCOMPARE(c.tile(u"fresh")->steps.size(), 1);
        QCOMPARE(c.tile(u"fresh")->steps[0].id, QString("fresh"));
        QCOMPARE(c.tile(u"evernote")->steps[3].instruction,
                 QString("Velt reads your Evernote notes and adds them to a new notebook, “From Evernote”. You can stop and resume."));
        QCOMPARE(c.tile(u"files")->steps[1].instruction,
                 QString("Velt reads your files and adds them to a new notebook, “From your files”. You can stop and resume."));
        QCOMPARE(c.tile(u"files")->steps[2].trouble[1].fix,
                 QString("Delete the “From your files” notebook (Ctrl+Z undoes it) and import again."));
        // OneNote's common steps are reworded after they are made; the rest of them stays.
        const auto oneNote = *c.tile(u"onenote");
        QVERIFY(oneNote.steps[2].instruction.startsWith("Velt reads your OneNote notebooks and adds each one"));
        QVERIFY(oneNote.steps[3].trouble[1].fix.startsWith("Each OneNote notebook became its own Velt notebook"));
        QCOMPARE(oneNote.steps[3].trouble[0], c.tile(u"bear")->steps[4].trouble[0]);
        QCOMPARE(c.tile(u"notion")->steps[0].link, QString("https://www.notion.com/help/export-your-content"));
        QCOMPARE(c.tile(u"evernote")->steps[1].highlight, QString("Export notebook…"));
        QCOMPARE(c.tile(u"evernote")->steps[0].highlight, std::nullopt);
    }

    void thisBuildShowsTheAppleNotesExportTileInFourthPlace()
    {
        const ImportCatalog shown = ImportCatalog::bundled().forThisBuild();
        QCOMPARE(shown.tiles.size(), 9);
        QCOMPARE(shown.tiles[3], ImportCatalog::appleNotesExport());
        QStringList ids;
        for (const auto &step : shown.tiles[3].steps)
            ids << step.id;
        QCOMPARE(ids, (QStringList{"open", "export", "choose", "import", "done"}));
        QCOMPARE(shown.tiles[3].method, QString("export"));
        QCOMPARE(shown.tiles[3].steps[3].instruction,
                 QString("Velt reads your Apple Notes notes and adds them to a new notebook, “From Apple Notes”. You can stop and resume."));
        // The checks are for the catalog before the swap: after it, they fail on the tile's steps.
        QCOMPARE(ImportCatalog::problem(shown),
                 QString(R"(tile “appleNotes” has steps ["open", "export", "choose", "import", "done"])"));
        // A catalog without the tile is shown as it is.
        ImportCatalog without = ImportCatalog::bundled();
        without.tiles.removeAt(3);
        QCOMPARE(without.forThisBuild(), without);
    }

    void checksNameTheFirstBrokenRule_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < breakages().size(); ++i)
            QTest::newRow(breakages()[i].name) << i;
    }
    void checksNameTheFirstBrokenRule()
    {
        QFETCH(int, row);
        ImportCatalog c = ImportCatalog::bundled();
        breakages()[row].change(c);
        const Breakage &b = breakages()[row];
        QCOMPARE(ImportCatalog::problem(c), b.problem.isEmpty() ? std::nullopt : std::optional<QString>(b.problem));
    }

    void tilesAreLookedUpByTheirExactID()
    {
        const ImportCatalog &c = ImportCatalog::bundled();
        QCOMPARE(c.tile(u"Evernote"), std::nullopt);
        QCOMPARE(c.tile(u"evernote")->name, QString("Evernote"));
    }

    void aMergedCatalogKeepsItsWordsButTakesHowSourcesAreFoundAndBroughtIn()
    {
        ImportCatalog published = ImportCatalog::bundled();
        tileIn(published, "keep").method = "direct";
        tileIn(published, "keep").detection = {{"Keep.app"}, {"*.zip"}};
        tileIn(published, "keep").name = "Keep (new name)";
        published.updated = "2027-01-01";
        ImportCatalog::Tile stranger = published.tiles.first();
        stranger.id = "roam";
        stranger.method = "folder";
        published.tiles.append(stranger);

        const ImportCatalog merged = published.merged(ImportCatalog::bundled());
        QCOMPARE(merged.tile(u"keep")->method, QString("export"));
        QCOMPARE(merged.tile(u"keep")->detection, ImportCatalog::bundled().tile(u"keep")->detection);
        QCOMPARE(merged.tile(u"keep")->name, QString("Keep (new name)"));
        QCOMPARE(merged.updated, QString("2027-01-01"));
        QCOMPARE(merged.tile(u"roam")->method, QString("folder"));
    }

    void aPublishedCatalogIsUsedOnlyWhenItReadsAndPasses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QString>("reason");
        const QJsonObject good = catalogJson(ImportCatalog::bundled());
        QTest::newRow("as built in") << bytesOf(good) << true << QString();

        QJsonObject retired = good;
        QJsonArray tiles = retired["tiles"].toArray();
        QJsonObject joplin = tiles[0].toObject();
        joplin["id"] = "joplin";
        joplin["steps"] = QJsonArray();
        tiles.insert(2, joplin);
        joplin["id"] = "simplenote";
        tiles.append(joplin);
        retired["tiles"] = tiles;
        QTest::newRow("retired tiles dropped first") << bytesOf(retired) << true << QString();

        QJsonObject nullLink = good;
        tiles = nullLink["tiles"].toArray();
        QJsonObject tile = tiles[2].toObject();
        QJsonArray steps = tile["steps"].toArray();
        QJsonObject step = steps[0].toObject();
        step["link"] = QJsonValue::Null;
        step["highlight"] = QJsonValue::Null;
        steps[0] = step;
        tile["steps"] = steps;
        tiles[2] = tile;
        nullLink["tiles"] = tiles;
        QTest::newRow("null link and highlight are none") << bytesOf(nullLink) << true << QString();

        QJsonObject noGeneral = good;
        noGeneral.remove("general");
        QTest::newRow("no general notes") << bytesOf(noGeneral) << false
                                          << "couldn't load the published import help: “general” is missing";

        QJsonObject nullName = good;
        tiles = nullName["tiles"].toArray();
        tile = tiles[1].toObject();
        tile["name"] = QJsonValue::Null;
        tiles[1] = tile;
        nullName["tiles"] = tiles;
        QTest::newRow("null where text is required") << bytesOf(nullName) << false
                                                     << "couldn't load the published import help: “tiles[1].name” is null";

        QJsonObject badApps = good;
        tiles = badApps["tiles"].toArray();
        tile = tiles[1].toObject();
        tile["detection"] = QJsonObject{{"apps", QJsonArray{1}}, {"downloads", QJsonArray()}};
        tiles[1] = tile;
        badApps["tiles"] = tiles;
        QTest::newRow("wrong type in a list") << bytesOf(badApps) << false
                                              << "couldn't load the published import help: “tiles[1].detection.apps[0]” isn't text";

        QJsonObject fractional = good;
        fractional["schema"] = 1.5;
        QTest::newRow("fractional schema") << bytesOf(fractional) << false
                                           << "couldn't load the published import help: “schema” isn't a whole number";

        QJsonObject schema2 = good;
        schema2["schema"] = 2;
        QTest::newRow("failing its checks") << bytesOf(schema2) << false
                                            << "the published import help failed its checks: schema 2 isn't 1";

        QTest::newRow("not JSON") << QByteArray("<html>") << false
                                  << "couldn't load the published import help: the file isn't valid JSON (illegal value at byte 1)";
        QTest::newRow("a list") << QByteArray("[]") << false
                                << "couldn't load the published import help: the file isn't a JSON object";
    }
    void aPublishedCatalogIsUsedOnlyWhenItReadsAndPasses()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, published);
        QFETCH(QString, reason);
        const auto [catalog, source] = ImportCatalogLoader::fromBody(body);
        QCOMPARE(source.reason(), reason);
        QCOMPARE(source.isPublished(), published);
        if (!published)
            QCOMPARE(catalog, ImportCatalog::bundled());
        else
            QCOMPARE(catalog.tiles.size(), 9);
    }

    void aPublishedRewordingLoadsWithTheBuiltInMethodAndDetection()
    {
        QJsonObject json = catalogJson(ImportCatalog::bundled());
        QJsonArray tiles = json["tiles"].toArray();
        QJsonObject notion = tiles[2].toObject();
        notion["summary"] = "Export Notion, then pick the zip.";
        notion["method"] = "direct";
        notion["detection"] = QJsonObject{{"apps", QJsonArray{"Other.app"}}, {"downloads", QJsonArray()}};
        notion["extra"] = "ignored";
        tiles[2] = notion;
        json["tiles"] = tiles;
        const auto [catalog, source] = ImportCatalogLoader::fromBody(bytesOf(json));
        QVERIFY(source.isPublished());
        QCOMPARE(catalog.tile(u"notion")->summary, QString("Export Notion, then pick the zip."));
        QCOMPARE(catalog.tile(u"notion")->method, QString("export"));
        QCOMPARE(catalog.tile(u"notion")->detection.apps, QStringList{"Notion.app"});
    }

    void theLoaderFallsBackToTheBuiltInCatalogSayingWhy()
    {
        CannedTransport transport;
        transport.reply = HTTPResponse{404, {}, "not here", {}};
        auto [catalog, source] = ImportCatalogLoader::load(transport).result();
        QCOMPARE(source, ConnectHelpSource::bundled("HTTP 404"));
        QCOMPARE(catalog, ImportCatalog::bundled());
        QCOMPARE(transport.sent.size(), 1);
        QCOMPARE(transport.sent[0].url, ImportCatalogLoader::remoteURL());
        QCOMPARE(transport.sent[0].url.toString(), "https://" + ProductSite::host() + "/help/import.json");
        QCOMPARE(transport.sent[0].method, QByteArray("GET"));
        QCOMPARE(transport.sent[0].timeout, std::chrono::milliseconds(6000));

        transport.failure = HTTPTransport::Failure(HTTPTransport::Failure::Kind::cannotConnect,
                                                   "Velt couldn't reach the server.", "GET https://…: refused");
        std::tie(catalog, source) = ImportCatalogLoader::load(transport).result();
        QCOMPARE(source, ConnectHelpSource::bundled("couldn't load the published import help: Velt couldn't reach the server."));

        transport.failure.reset();
        QJsonObject json = catalogJson(ImportCatalog::bundled());
        json["updated"] = "2027-02-02";
        transport.reply = HTTPResponse{200, {}, bytesOf(json), {}};
        std::tie(catalog, source) = ImportCatalogLoader::load(transport).result();
        QCOMPARE(source, ConnectHelpSource::published());
        QCOMPARE(catalog.updated, QString("2027-02-02"));
    }
};

QTEST_GUILESS_MAIN(TestImportCatalog)
#include "tst_importcatalog.moc"
