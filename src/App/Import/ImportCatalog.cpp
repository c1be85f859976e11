/*
 * Parses, checks and merges the catalog behind the import wizard, and holds the fixed tables the
 * checks compare against. importRules() hands the pieces to PublishedCatalog: a body is read by
 * fromJson(), loses its retired tiles, is judged by problem() and is laid over the built-in copy
 * by merged(). The tables are constant, so callers share no state that changes. forThisBuild()
 * belongs after that chain: merging its result again would bring back the built-in Apple Notes
 * method, and problem() would refuse its steps.
 */
#include "App/Import/ImportCatalog.h"

#include "Net/PublishedCatalog.h"
#include "Platform/JsonFields.h"
#include "Platform/ProductSite.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

using ConnectHelp::textProblem;

std::optional<QString> troubleProblem(const ConnectHelp::Trouble &note, const QString &label)
{
    if (auto p = textProblem(note.problem, label, 700))
        return p;
    return textProblem(note.fix, label, 700);
}

bool linkAllowed(const QString &link) { return ConnectHelp::httpsOn(link, ImportCatalog::allowedHosts()); }

std::optional<QString> stepProblem(const ConnectHelp::Step &step, const QString &tileID)
{
    const QString label = tileID + u" ▸ "_s + step.id;
    if (auto p = ConnectHelp::stepTextProblem(step, label, 700))
        return p;
    if (step.trouble.size() > 8)
        return label + u" has more than 8 notes"_s;
    for (const ConnectHelp::Trouble &note : step.trouble) {
        if (auto p = troubleProblem(note, label))
            return p;
    }
    if (step.link && !linkAllowed(*step.link))
        return label + u" links to a site Velt doesn't open (%1)"_s.arg(*step.link);
    // A picture name may come from either set: the shared guide's or the import wizard's own.
    if (!ConnectHelp::illustrations().contains(step.illustration)
        && !ImportCatalog::importIllustrations().contains(step.illustration))
        return label + u" has an unknown illustration"_s;
    const QString help = ImportCatalog::helpAddress() + u'/' + tileID;
    // Only the start is compared, so a step can point at its own section: for the tile "notion",
    // the help page's address followed by "#export" passes.
    if (!step.helpLink.startsWith(help))
        return label + u"'s help link isn't on "_s + help;
    return std::nullopt;
}

// Answers the first broken rule of one tile. `method` and `detection` aren't looked at, because
// merged() replaces both with the built-in values.
std::optional<QString> tileProblem(const ImportCatalog::Tile &tile)
{
    const QString label = u"tile “"_s + tile.id + u'”';
    for (const QString *text : {&tile.name, &tile.summary, &tile.time, &tile.lastChecked}) {
        if (auto p = textProblem(*text, label, 700))
            return p;
    }
    const QString help = ImportCatalog::helpAddress() + u'/' + tile.id;
    if (tile.helpPage != help)
        return label + u" help page isn't "_s + help;
    QStringList stepIDs;
    for (const ConnectHelp::Step &step : tile.steps)
        stepIDs.append(step.id);
    // The lists must match in order and length, so a missing, extra, repeated or moved step fails.
    // An unknown tile id would expect no steps at all, but problem() has already refused such ids
    // by comparing them with tileOrder().
    if (stepIDs != ImportCatalog::expectedSteps(tile.id))
        return label + u" has steps "_s + ConnectHelp::quotedList(stepIDs);
    for (const QStringList *items : {&tile.comesAcross, &tile.doesNotComeAcross}) {
        for (const QString &item : *items) {
            if (auto p = textProblem(item, label + u" list item"_s, 200))
                return p;
        }
    }
    for (const ConnectHelp::Step &step : tile.steps) {
        if (auto p = stepProblem(step, tile.id))
            return p;
    }
    return std::nullopt;
}

ImportCatalog::Tile tileFromJson(const QJsonValue &value, const QString &where)
{
    using L = QLatin1StringView;
    const JsonFields fields(value, where);
    ImportCatalog::Tile tile;
    tile.id = fields.string(L("id"));
    tile.name = fields.string(L("name"));
    tile.summary = fields.string(L("summary"));
    tile.time = fields.string(L("time"));
    tile.method = fields.string(L("method"));
    const JsonFields found = fields.object(L("detection"));
    tile.detection = {found.strings(L("apps")), found.strings(L("downloads"))};
    tile.comesAcross = fields.strings(L("comesAcross"));
    tile.doesNotComeAcross = fields.strings(L("doesNotComeAcross"));
    tile.lastChecked = fields.string(L("lastChecked"));
    tile.helpPage = fields.string(L("helpPage"));
    tile.steps = fields.list(L("steps"), &ConnectHelp::Step::fromJson);
    return tile;
}

} // namespace

QString ImportCatalog::helpAddress()
{
    return ProductSite::address(u"/help/import"_s);
}

const QStringList &ImportCatalog::tileOrder()
{
    static const QStringList order{"onenote", "evernote", "notion", "appleNotes", "keep",
                                   "obsidian", "bear",     "files",  "fresh"};
    return order;
}

// Changing a list here also means changing the built-in steps in ImportCatalogData.cpp. Published
// catalogs that still have the old step ids are then refused by tileProblem().
QStringList ImportCatalog::expectedSteps(const QString &tileID)
{
    if (tileID == u"onenote"_s)
        return {"signin", "pick", "import", "done"};
    if (tileID == u"appleNotes"_s)
        return {"permission", "pick", "import", "done"};
    if (tileID == u"evernote"_s || tileID == u"notion"_s || tileID == u"keep"_s || tileID == u"bear"_s)
        return {"open", "export", "choose", "import", "done"};
    if (tileID == u"obsidian"_s || tileID == u"files"_s)
        return {"choose", "import", "done"};
    if (tileID == u"fresh"_s)
        return {"fresh"};
    return {};
}

const QStringList &ImportCatalog::removedTiles()
{
    static const QStringList ids{"joplin", "logseq", "simplenote"};
    return ids;
}

const QSet<QString> &ImportCatalog::allowedHosts()
{
    static const QSet<QString> hosts{
        "takeout.google.com", "support.google.com", "www.notion.so",        "www.notion.com",
        "help.evernote.com",  "evernote.com",       "help.obsidian.md",     "obsidian.md",
        "bear.app",           "support.microsoft.com", "support.apple.com", ProductSite::host(),
        u"www."_s + ProductSite::host()};
    return hosts;
}

// The built-in steps also use "signin", "list" and "browser". Those aren't in this set, so a
// published step may use them only if ConnectHelp::illustrations() has them.
const QSet<QString> &ImportCatalog::importIllustrations()
{
    static const QSet<QString> names{"menu", "file", "progress", "report", "fresh", "permission", "app"};
    return names;
}

std::optional<QString> ImportCatalog::problem(const ImportCatalog &catalog)
{
    if (catalog.schema != 1)
        return u"schema %1 isn't 1"_s.arg(catalog.schema);
    QStringList ids;
    for (const Tile &tile : catalog.tiles)
        ids.append(tile.id);
    // Checked before the tiles themselves, so that tileProblem() meets only known ids, each
    // exactly once and in wizard order.
    if (ids != tileOrder())
        return u"the tiles aren't "_s + ConnectHelp::quotedList(tileOrder());
    for (const Tile &tile : catalog.tiles) {
        if (auto p = tileProblem(tile))
            return p;
    }
    for (const ConnectHelp::Trouble &note : catalog.general) {
        if (auto p = troubleProblem(note, u"general help"_s))
            return p;
    }
    return std::nullopt;
}

ImportCatalog ImportCatalog::merged(const ImportCatalog &base) const
{
    ImportCatalog out = *this;
    for (Tile &tile : out.tiles) {
        // A tile the base doesn't have keeps its own method and detection. After problem() has
        // passed, every id is one of tileOrder(), and the built-in catalog has them all.
        if (const auto own = base.tile(tile.id)) {
            tile.method = own->method;
            tile.detection = own->detection;
        }
    }
    return out;
}

// Swaps the whole tile in a copy, keeping its place in the list. The new tile has the steps open,
// export, choose, import and done, while expectedSteps("appleNotes") starts with "permission", so
// the result is for showing and not for problem().
ImportCatalog ImportCatalog::forThisBuild() const
{
    ImportCatalog out = *this;
    for (Tile &tile : out.tiles) {
        if (tile.id == u"appleNotes"_s) {
            tile = appleNotesExport();
            break;
        }
    }
    return out;
}

std::optional<ImportCatalog::Tile> ImportCatalog::tile(QStringView id) const
{
    for (const Tile &t : tiles) {
        if (t.id == id)
            return t;
    }
    return std::nullopt;
}

ImportCatalog ImportCatalog::fromJson(const QByteArray &bytes)
{
    using L = QLatin1StringView;
    const JsonFields fields(JsonFields::parseObject(bytes), {});
    ImportCatalog catalog;
    const qint64 schema = fields.integer(L("schema"));
    // A number outside int becomes -1, which problem() refuses. A plain cast could wrap round to
    // an accepted value: 4294967297 (2^32 + 1) would turn into 1.
    catalog.schema = schema > std::numeric_limits<int>::max() || schema < std::numeric_limits<int>::min()
        ? -1
        : static_cast<int>(schema);
    catalog.updated = fields.string(L("updated"));
    catalog.tiles = fields.list(L("tiles"), tileFromJson);
    catalog.general = fields.list(L("general"), &ConnectHelp::Trouble::fromJson);
    return catalog;
}

namespace ImportCatalogLoader {

namespace {
PublishedCatalog::Rules<ImportCatalog> importRules()
{
    return {
        .read =
            [](const QByteArray &body) {
                ImportCatalog published = ImportCatalog::fromJson(body);
                // Drops retired tiles before the check, so a published catalog that still lists
                // "joplin" stays usable. Without this its ids would differ from tileOrder() and
                // the whole catalog would be refused; any other extra tile still has that effect.
                published.tiles.removeIf(
                    [](const ImportCatalog::Tile &tile) { return ImportCatalog::removedTiles().contains(tile.id); });
                return published;
            },
        .problem = &ImportCatalog::problem,
        .layOver = [](const ImportCatalog &published) { return published.merged(ImportCatalog::bundled()); },
        .builtIn = &ImportCatalog::bundled,
        .couldNotLoad = u"couldn't load the published import help: "_s,
        .failedChecks = u"the published import help failed its checks: "_s,
    };
}
} // namespace

QUrl remoteURL()
{
    return QUrl(ProductSite::address(u"/help/import.json"_s));
}

std::pair<ImportCatalog, ConnectHelpSource> fromBody(const QByteArray &body)
{
    return PublishedCatalog::fromBody(importRules(), body);
}

QFuture<std::pair<ImportCatalog, ConnectHelpSource>> load(HTTPTransport &transport)
{
    return PublishedCatalog::load(transport, remoteURL(), importRules());
}

} // namespace ImportCatalogLoader
