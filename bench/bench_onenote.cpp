// A OneNote import of 1,000 pages from the stub Graph server, side by side with what it cannot do without:
// fetching the same pages from the same stub, converting them and writing each with one atomic write (the
// first import may cost at most twice that), and, for a run with nothing changed, reading the run's state,
// asking for the same listings, reading the pages' headers and writing the state and report with one round
// of syncs (at most one and a half times that). Each side makes the same round trips through the transport's thread and
// the stub's and the same syncs, so what a busy machine adds to a hand-over or a disk adds to a sync lands on
// both. The state file's bytes written per page are reported. And one page of 20,000 links, each to an address
// of its own as an index page has them, converted against the same page with every link to one address: at most
// two and a half times that, so no link costs more for the links before it. (Each address of its own keeps its own marks,
// which the other page shares: about half as much again.)

#include "BenchFigures.h"
#include "Import/OneNoteImporter.h"
#include "Storage/JsonEncoder.h"
#include "Storage/LibraryScanner.h"
#include "Storage/SafeWrite.h"
#include "Support/GraphRig.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const QString kPageSelect =
    QStringLiteral("/pages?$select=id,title,createdDateTime,lastModifiedDateTime,level,order&pagelevel=true&$top=100");
const QString kFolderSelect = QStringLiteral("?$select=id,displayName,createdDateTime,lastModifiedDateTime");

QByteArray pageHTML(int n)
{
    QByteArray html = "<html><head><title>Page " + QByteArray::number(n) +
                      "</title><meta name=\"created\" content=\"2024-03-01T09:00:00.0000000\" /></head>"
                      "<body data-absolute-enabled=\"true\"><div style=\"position:absolute;left:48px;top:115px\">";
    const QByteArray body = BenchFigures::pageBody(n);
    for (const QByteArray &line : body.split('\n')) {
        if (line.startsWith("# "))
            html += "<h1>" + line.mid(2) + "</h1>";
        else if (line.startsWith("- [ ] "))
            html += "<p data-tag=\"to-do\">" + line.mid(6) + "</p>";
        else if (!line.isEmpty())
            html += "<p style=\"margin-top:0pt\"><span style=\"font-weight:bold\">" + line.left(20) + "</span>" + line.mid(20) +
                    "</p>";
    }
    return html + "</div></body></html>";
}

// One page of `links` paragraphs, each a link with an address of the same length: each its own, or all one.
QByteArray linkPage(int links, bool distinct)
{
    QByteArray html = "<html><head><title>Links</title></head><body>";
    for (int i = 0; i < links; ++i)
        html += "<p><a href=\"https://example.com/" + QByteArray::number(distinct ? i : 0).rightJustified(6, '0') +
                "\">Link " + QByteArray::number(i) + "</a></p>";
    return html + "</body></html>";
}

void convert(const QByteArray &html)
{
    OneNoteHTMLConverter converter;
    converter.assetsPrefix = QStringLiteral("Page.assets/");
    converter.convert(html, std::nullopt);
}

// One notebook of ten sections of a hundred pages, as Graph lists them.
struct Notebook {
    int sections = 10;
    int pagesPerSection = 100;
    QList<QByteArray> html;

    explicit Notebook(int pages) : pagesPerSection(pages / 10)
    {
        for (int i = 0; i < sections * pagesPerSection; ++i)
            html.append(pageHTML(i));
    }

    GraphStub::Reply answer(const GraphStub::Request &request) const
    {
        const QString target = QString::fromUtf8(request.target).mid(5); // below "/v1.0"
        if (target == u"/me/onenote/notebooks/nb/sections" + kFolderSelect) {
            QJsonArray items;
            for (int s = 0; s < sections; ++s)
                items.append(QJsonObject{{"id", QStringLiteral("s%1").arg(s)}, {"displayName", QStringLiteral("Section %1").arg(s)}});
            return GraphStub::Reply::json(QJsonObject{{"value", items}});
        }
        if (target == u"/me/onenote/notebooks/nb/sectionGroups" + kFolderSelect)
            return GraphStub::Reply::json(QJsonObject{{"value", QJsonArray()}});
        if (target.startsWith(u"/me/onenote/sections/s") && target.endsWith(kPageSelect)) {
            const int s = target.section(u'/', 4, 4).mid(1).toInt();
            QJsonArray items;
            for (int p = 0; p < pagesPerSection; ++p)
                items.append(QJsonObject{{"id", QStringLiteral("p%1").arg(s * pagesPerSection + p)},
                                         {"title", QStringLiteral("Page %1").arg(s * pagesPerSection + p)},
                                         {"createdDateTime", "2024-03-01T09:00:00Z"},
                                         {"lastModifiedDateTime", "2024-06-01T10:30:00Z"},
                                         {"level", 0},
                                         {"order", p}});
            return GraphStub::Reply::json(QJsonObject{{"value", items}});
        }
        if (target.startsWith(u"/me/onenote/pages/p")) {
            const int n = target.section(u'/', 4, 4).mid(1).toInt();
            return GraphStub::Reply{200, {{"Content-Type", "text/html"}}, html.value(n)};
        }
        return GraphStub::Reply::json("{}", 404);
    }
};

struct Setup : GraphRig {
    Setup() { signIn(QStringLiteral("token"), QStringLiteral("refresh")); }
    // The run's report; `stateBytes` gets what it wrote to the state file.
    OneNoteImportReport run(const QString &root, qint64 *stateBytes = nullptr)
    {
        GraphClient client(auth, transport, graphBase());
        client.minimumInterval = 0;
        OneNoteImporter importer(client, root);
        const OneNoteImportReport report =
            importer.run({ONItem{"nb", "Notebook", std::nullopt, std::nullopt, 0, std::nullopt}});
        if (stateBytes)
            *stateBytes = importer.stateBytesWritten();
        return report;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = BenchFigures::quickMode(argc, argv);
    const int pages = quick ? 100 : 1000;
    const int rounds = quick ? 1 : 3;
    BenchFigures::Verdict verdict;
    Notebook notebook(pages);
    Setup setup;
    setup.stub.setHandler([&notebook](const GraphStub::Request &r) { return notebook.answer(r); });

    std::vector<double> firstImport, convertAndWrite, unchangedRun, headersAndListings, unchangedRatios;
    const int unchangedPairs = quick ? 1 : 5;
    qint64 stateBytes = 0;
    qint64 stateSize = 0;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir library;
        QElapsedTimer timer;
        timer.start();
        const OneNoteImportReport first = setup.run(library.path(), &stateBytes);
        firstImport.push_back(BenchFigures::msSince(timer));
        if (first.pagesImported != pages) {
            std::printf("the first import wrote %d pages of %d\n", first.pagesImported, pages);
            return 1;
        }
        stateSize = QFileInfo(library.path() + QStringLiteral("/.velt/import/onenote-state.json")).size();

        QTemporaryDir plain;
        timer.restart();
        {
            GraphClient client(setup.auth, setup.transport, setup.graphBase());
            client.minimumInterval = 0;
            for (int i = 0; i < pages; ++i) {
                const GraphClient::Content content = client.content(QStringLiteral("p%1").arg(i));
                OneNoteHTMLConverter converter;
                converter.assetsPrefix = QStringLiteral("Page.assets/");
                const OneNoteHTMLConverter::Result result = converter.convert(content.data, content.contentType);
                SafeWrite::write(result.markdown, plain.path() + QStringLiteral("/Page %1.md").arg(i));
            }
        }
        convertAndWrite.push_back(BenchFigures::msSince(timer));

        const QString data = library.path() + QStringLiteral("/.velt/");
        QStringList listings = {QStringLiteral("/me/onenote/notebooks/nb/sections") + kFolderSelect,
                                QStringLiteral("/me/onenote/notebooks/nb/sectionGroups") + kFolderSelect};
        for (int s = 0; s < notebook.sections; ++s)
            listings.append(QStringLiteral("/me/onenote/sections/s%1").arg(s) + kPageSelect);
        // A run with nothing changed takes a tenth of a second, in which one slow sync decides a figure: it
        // is timed several times, each time right beside its floor, and the pairs' ratios are compared.
        for (int pair = 0; pair < unchangedPairs; ++pair) {
            timer.restart();
            const OneNoteImportReport again = setup.run(library.path());
            const double run = BenchFigures::msSince(timer);
            if (again.pagesUnchanged != pages) {
                std::printf("the second run found %d of %d pages unchanged\n", again.pagesUnchanged, pages);
                return 1;
            }
            QFile reportFile(data + OneNoteImportReport::fileName());
            if (!reportFile.open(QIODevice::ReadOnly)) {
                std::printf("the run left no report\n");
                return 1;
            }
            const QByteArray reportBytes = reportFile.readAll();

            // The least a run with nothing changed must do: read its state, ask for the same listings, read
            // every header, and leave its state and report whole on the disk.
            timer.restart();
            const std::optional<OneNoteImportState> state = OneNoteImporter::readState(data);
            if (!state) {
                std::printf("the run left no state\n");
                return 1;
            }
            GraphClient client(setup.auth, setup.transport, setup.graphBase());
            client.minimumInterval = 0;
            for (const QString &listing : listings)
                client.list(listing);
            // Finding the headers is part of reading them: the run, too, knows no page's file before it lists.
            for (QDirIterator it(library.path(), {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
                LibraryScanner::readHeader(it.next());
            SafeWrite::Batch closing;
            closing.add(JsonEncoder::encode(state->toJson()), plain.path() + QStringLiteral("/state.json"));
            closing.add(reportBytes, plain.path() + QStringLiteral("/report.md"));
            closing.commit();
            const double floor = BenchFigures::msSince(timer);
            unchangedRun.push_back(run);
            headersAndListings.push_back(floor);
            unchangedRatios.push_back(run / floor);
        }
    }

    const double first = BenchFigures::median(firstImport);
    const double baseline = BenchFigures::median(convertAndWrite);
    const double unchanged = BenchFigures::median(unchangedRun);
    const double least = BenchFigures::median(headersAndListings);
    std::printf("%d pages, median of %d rounds\n", pages, rounds);
    std::printf("  first import %.1f ms, fetching, converting and writing the same pages %.1f ms\n", first, baseline);
    std::printf("  run with nothing changed %.1f ms, listings, headers, state and report alone %.1f ms (medians of %d)\n",
                unchanged, least, int(unchangedRun.size()));
    std::printf("  state file: %lld bytes; the first import wrote %lld bytes to it, %.1f bytes per page\n", stateSize,
                stateBytes, double(stateBytes) / pages);
    verdict.atMost("first import / fetch, convert and write", first / baseline, 2.0);
    verdict.atMost("unchanged run / listings, headers, state (median pair)", BenchFigures::median(unchangedRatios), 1.5);

    const int links = quick ? 2000 : 20000;
    const QByteArray distinct = linkPage(links, true), same = linkPage(links, false);
    const auto [distinctMs, sameMs] =
        BenchFigures::bestRoundsInTurn(quick ? 1 : 3, [&distinct] { convert(distinct); }, [&same] { convert(same); });
    std::printf("  a page of %d links converted: each to its own address %.1f ms, all to one %.1f ms (best of rounds)\n",
                links, distinctMs, sameMs);
    verdict.atMost("links to their own addresses / to one address", distinctMs / sameMs, 2.5);
    return verdict.exitCode();
}
