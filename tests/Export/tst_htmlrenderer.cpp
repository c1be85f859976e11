/*
 * Pins the HTML that HTMLRenderer makes from a parsed Markdown tree, and the document it builds
 * around finished page bodies. Short fragments go through body(), which parses the text with the
 * export options and renders the root; one large fixture is compared with a golden file. The
 * renderer is set up through its fields: pageLink and attachmentLink rewrite addresses, while
 * embedImages, pageFolder and embedWithin decide which pictures are written into the HTML. The
 * document tests build Page values by hand and call the static document().
 */
#include "Export/HTMLRenderer.h"
#include "Markdown/MarkdownTree.h"
#include "Support/ExportTesting.h"
#include "Support/LibraryFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <time.h>

namespace {
const QString fixtures = QStringLiteral(VELT_SOURCE_DIR "/tests/Export/fixtures");

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // An unreadable file gives a text that names it, so a missing golden shows up in the
    // comparison as what it is and not as empty output.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

using LibraryFiles::put;

MarkdownDocument::Options exportOptions()
{
    MarkdownDocument::Options options;
    // Needed for bare addresses to become links, as the last of the fragments expects.
    options.autolinks = true;
    return options;
}

// The page links of the fixtures: "P-2" is part of the export, every other id is not.
std::optional<QString> linkInside(const QString &id)
{
    // nullopt says that the page is not exported; its link is then rendered as a span.
    return id == QLatin1String("P-2") ? std::optional<QString>(u"#page-" + id) : std::nullopt;
}

QByteArray body(const QString &markdown, HTMLRenderer renderer = {})
{
    // Puts in linkInside when the caller set no pageLink, or one that does not know P-2. The unset
    // case is tested first, since an empty function cannot be called. The renderer is taken by
    // value, so the caller's own is not changed.
    if (!renderer.pageLink || !renderer.pageLink(QStringLiteral("P-2")))
        renderer.pageLink = linkInside;
    const MarkdownDocument document(markdown, exportOptions());
    return renderer.render(document.root());
}

// Writes the output beside the golden when they differ, so a reviewed change is one copy away.
void compareWithGolden(const QByteArray &actual, const QString &golden)
{
    const QByteArray expected = readAll(golden);
    if (actual != expected) {
        // The copy goes to the system's temporary folder under the golden's file name.
        QFile out(QDir::temp().filePath(QFileInfo(golden).fileName()));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual);
        qWarning() << "actual output written to" << out.fileName();
    }
    // A failed QCOMPARE returns from this helper alone; the calling test would run on, so the call
    // belongs at its end.
    QCOMPARE(actual, expected);
}

QDateTime at(int hour, int minute, int second)
{
    // One fixed day in UTC, so that test data differs in the time of day alone.
    return QDateTime(QDate(2024, 3, 9), QTime(hour, minute, second), Qt::UTC);
}
} // namespace

class TestHTMLRenderer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { ExportTesting::pinLocaleAndZone(); }

    // Every kind of block and inline a page holds, against a reviewed golden of the whole body.
    void aPageBodyMatchesItsGolden()
    {
        QTemporaryDir library;
        QVERIFY(QFile::copy(fixtures + "/everything.md", library.path() + "/Trip.md"));
        put(library.path() + "/Trip.assets/photo.png", "PNGDATA");
        HTMLRenderer renderer;
        renderer.pageFolder = library.path();
        renderer.embedWithin = library.path();
        renderer.embedImages = true;
        renderer.pageLink = linkInside;
        const MarkdownDocument document(readAll(fixtures + "/everything.md"), exportOptions());
        compareWithGolden(renderer.render(document.root()), fixtures + "/everything.html");
    }

    void fragments_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QByteArray>("html");
        // The mark is closed before the paragraph ends, so c is not highlighted and the elements
        // stay properly nested.
        QTest::newRow("one == opens a highlight the paragraph closes")
            << "a ==b\n\nc" << QByteArray("<p>a <mark>b</mark></p>\n<p>c</p>\n");
        // The first two signs open the highlight, the third is text inside it, and the last two
        // close it.
        QTest::newRow("three equals signs split after two")
            << "a===b==" << QByteArray("<p>a<mark>=b</mark></p>\n");
        QTest::newRow("a highlight spans emphasis")
            << "x ==a *b* c== y" << QByteArray("<p>x <mark>a <em>b</em> c</mark> y</p>\n");
        // A tight item has no p element, so the mark has to close at the end of the item's text.
        QTest::newRow("a highlight in a tight item closes with its paragraph")
            << "- a ==b\n- c" << QByteArray("<ul>\n<li>a <mark>b</mark></li>\n<li>c</li>\n</ul>\n");
        QTest::newRow("a list starting at 1 has no start")
            << "1. a" << QByteArray("<ol>\n<li>a</li>\n</ol>\n");
        // 1 is the default in HTML, so start is written here and left out in the row above.
        QTest::newRow("a list starting at 0 has one")
            << "0. a" << QByteArray("<ol start=\"0\">\n<li>a</li>\n</ol>\n");
        // One task is enough to give the list its class, but item a gets neither a box nor the
        // task class.
        QTest::newRow("one task makes a task list, plain items stay plain")
            << "- a\n- [ ] b"
            << QByteArray("<ul class=\"tasks\">\n<li>a</li>\n<li class=\"task\"><input type=\"checkbox\" disabled> "
                          "<span>b</span></li>\n</ul>\n");
        QTest::newRow("a done task")
            << "- [X] b"
            << QByteArray("<ul class=\"tasks\">\n<li class=\"task\"><input type=\"checkbox\" disabled checked> "
                          "<span class=\"done\">b</span></li>\n</ul>\n");
        // The tab after the box is removed as a space would be, so the span holds b alone.
        QTest::newRow("a box typed with a tab is taken out of the text")
            << "- [x]\tb"
            << QByteArray("<ul class=\"tasks\">\n<li class=\"task\"><input type=\"checkbox\" disabled checked> "
                          "<span class=\"done\">b</span></li>\n</ul>\n");
        // CommonMark would call this list loose. Here blank lines between items do not count; an
        // item with two paragraphs does, as the next row shows.
        QTest::newRow("blank lines between items keep a list tight")
            << "- a\n\n- b" << QByteArray("<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n");
        // The second paragraph in the first item gives the other item a p element as well.
        QTest::newRow("one item of two paragraphs makes it loose")
            << "- a\n\n  a2\n- b"
            << QByteArray("<ul>\n<li><p>a</p>\n<p>a2</p>\n</li>\n<li><p>b</p>\n</li>\n</ul>\n");
        // U is matched as u and written in lower case. Span is not let through, so it is escaped
        // and shows as text.
        QTest::newRow("inline tags are compared in lower case")
            << "<U>u</U> <Span>s</Span>"
            << QByteArray("<p><u>u</u> &lt;Span&gt;s&lt;/Span&gt;</p>\n");
        // The tags are escaped, and the block gets no p element around it.
        QTest::newRow("an HTML block shows as text")
            << "<div>\nx\n</div>" << QByteArray("&lt;div&gt;\nx\n&lt;/div&gt;\n");
        QTest::newRow("a link to a page of the export")
            << "[i](velt://page/P-2)" << QByteArray("<p><a href=\"#page-P-2\">i</a></p>\n");
        QTest::newRow("a link to a page outside it")
            << "[o](velt://page/Q)" << QByteArray("<p><span class=\"pagelink\">o</span></p>\n");
        // Both schemes end in the same page lookup and give the same link.
        QTest::newRow("a link of the earlier scheme")
            << "[i](brindlow://page/P-2)" << QByteArray("<p><a href=\"#page-P-2\">i</a></p>\n");
        // Address and title are escaped for use in attributes: the ampersand in one, the quotes in
        // the other.
        QTest::newRow("a web link keeps its address and title")
            << "[w](https://e.org/?a=1&b=2 \"T \\\"q\\\"\")"
            << QByteArray("<p><a href=\"https://e.org/?a=1&amp;b=2\" title=\"T &quot;q&quot;\">w</a></p>\n");
        QTest::newRow("a mail link")
            << "[m](mailto:a@b.c)" << QByteArray("<p><a href=\"mailto:a@b.c\">m</a></p>\n");
        QTest::newRow("a link without address is its text")
            << "[t]()" << QByteArray("<p>t</p>\n");
        QTest::newRow("a script link is its text alone")
            << "[x](javascript:alert(1))" << QByteArray("<p><span class=\"link\">x</span></p>\n");
        // A leading tab, mixed case and a space inside the scheme make no difference: the result
        // is the same as for the plain spelling above.
        QTest::newRow("a script link in other case and spaced")
            << "[x](<\tJaVa script:alert(1)>)" << QByteArray("<p><span class=\"link\">x</span></p>\n");
        QTest::newRow("a vbscript link") << "[x](vbscript:msgbox)"
                                         << QByteArray("<p><span class=\"link\">x</span></p>\n");
        QTest::newRow("a data link") << "[x](data:text/html;base64,PHNjcmlwdD4=)"
                                     << QByteArray("<p><span class=\"link\">x</span></p>\n");
        // A data: address is refused for a link, as above, but kept for a picture. The default
        // renderer does not embed, so /etc/passwd is just written out as an address.
        QTest::newRow("an image from data: or / is written unchanged")
            << "![a](data:image/png;base64,AA==) ![b](/etc/passwd)"
            << QByteArray("<p><img src=\"data:image/png;base64,AA==\" alt=\"a\"> <img src=\"/etc/passwd\" alt=\"b\"></p>\n");
        // An attribute cannot hold elements, so emphasis and code leave their text behind: a b c.
        QTest::newRow("an image's alternative text is its plain text")
            << "![a *b* `c`](x.png \"t\")" << QByteArray("<p><img src=\"x.png\" alt=\"a b c\" title=\"t\"></p>\n");
        // The paragraph that held it remains, empty.
        QTest::newRow("an image without source is nothing")
            << "![a]()" << QByteArray("<p></p>\n");
        // The tbody is written even when it has no rows.
        QTest::newRow("a table without body rows")
            << "| a | b |\n|---|---|"
            << QByteArray("<table>\n<thead><tr><th>a</th><th>b</th></tr></thead>\n<tbody>\n</tbody>\n</table>\n");
        // The highlight opened in the first cell has to end there, since a mark running on into
        // the next cell would break the nesting; b stays plain.
        QTest::newRow("a highlight is closed per cell")
            << "| ==a | b |\n|---|---|\n| c | ==d |"
            << QByteArray("<table>\n<thead><tr><th><mark>a</mark></th><th>b</th></tr></thead>\n<tbody>\n"
                          "<tr><td>c</td><td><mark>d</mark></td></tr>\n</tbody>\n</table>\n");
        QTest::newRow("a soft break is a line break")
            << "a\nb" << QByteArray("<p>a<br>\nb</p>\n");
        // The parser turns the entities into characters and the renderer escapes those again, so
        // an ampersand comes out escaped once and not twice. Apostrophes are left as they are.
        QTest::newRow("text is escaped once")
            << "&amp; &lt;x&gt; \"q\" 'a'" << QByteArray("<p>&amp; &lt;x&gt; &quot;q&quot; 'a'</p>\n");
        // The text after the first blank in the opening line is dropped, and the plus signs of c++
        // are kept.
        QTest::newRow("a code block's language is its first word")
            << "```c++ title=\"x\"\na<b\n```"
            << QByteArray("<pre><code class=\"language-c++\">a&lt;b\n</code></pre>\n");
        QTest::newRow("a bare address becomes a link")
            << "see https://example.org now"
            << QByteArray("<p>see <a href=\"https://example.org\">https://example.org</a> now</p>\n");
    }
    void fragments()
    {
        QFETCH(QString, markdown);
        QFETCH(QByteArray, html);
        QCOMPARE(body(markdown), html);
    }

    void relativeTargetsGoThroughTheAttachmentLink()
    {
        HTMLRenderer renderer;
        // Gets the target as it is written, with %20 still in place. The web address is not
        // relative and does not come through here.
        renderer.attachmentLink = [](const QString &target) { return u"files/" + target; };
        QCOMPARE(body("[n](a%20b.txt) [w](https://x.org) ![p](p.png)", renderer),
                 QByteArray("<p><a href=\"files/a%20b.txt\">n</a> <a href=\"https://x.org\">w</a> "
                            "<img src=\"files/p.png\" alt=\"p\"></p>\n"));
    }

    // Only a file that lies inside the library, links followed, is read into the document; anything else
    // keeps the address written in the page.
    void onlyPicturesInsideTheLibraryAreEmbedded_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("written");
        // The address has %20 and the file on disk a space, so the name is decoded before the file
        // is looked up.
        QTest::newRow("percent-escaped name") << "Plan.assets/my%20photo.jpg"
                                              << QByteArray("data:image/jpeg;base64,") + QByteArray("JPG").toBase64();
        // An extension without a known type falls back to image/png.
        QTest::newRow("unknown extension") << "Plan.assets/blob.zzq"
                                           << QByteArray("data:image/png;base64,") + QByteArray("ZZQ").toBase64();
        QTest::newRow("missing file") << "Plan.assets/gone.png" << QByteArray("Plan.assets/gone.png");
        // The test does create this file, so the address stays because of where the file lies and
        // not because nothing was found.
        QTest::newRow("climbing out of the library") << "../outside/id_rsa" << QByteArray("../outside/id_rsa");
        QTest::newRow("a link that leads out") << "Plan.assets/key" << QByteArray("Plan.assets/key");
        // key and same.png are both links in the attachment folder; what counts is where a link
        // ends, not where it lies.
        QTest::newRow("a link that stays inside") << "Plan.assets/same.png"
                                                  << QByteArray("data:image/png;base64,") + QByteArray("PNG").toBase64();
        QTest::newRow("a folder") << "Plan.assets" << QByteArray("Plan.assets");
        QTest::newRow("a pipe is never opened") << "Plan.assets/pipe.png" << QByteArray("Plan.assets/pipe.png");
    }
    void onlyPicturesInsideTheLibraryAreEmbedded()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QString library = dir.path() + "/library";
        // These bytes are no real pictures: the type image/jpeg comes from the extension, and the
        // content is encoded as it is.
        put(library + "/Plan.assets/my photo.jpg", "JPG");
        put(library + "/Plan.assets/blob.zzq", "ZZQ");
        put(library + "/Plan.assets/real.png", "PNG");
        put(dir.path() + "/outside/id_rsa", "SECRET");
        QVERIFY(QFile::link(dir.path() + "/outside/id_rsa", library + "/Plan.assets/key"));
        QVERIFY(QFile::link(library + "/Plan.assets/real.png", library + "/Plan.assets/same.png"));
        // Opening a pipe without a writer blocks, so a renderer that tried it would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(library + "/Plan.assets/pipe.png").constData(), 0600), 0);
        HTMLRenderer renderer;
        renderer.pageFolder = library;
        // pageFolder is where relative addresses start, embedWithin the folder a file must lie in
        // to be embedded. Here they are the same.
        renderer.embedWithin = library;
        renderer.embedImages = true;
        QCOMPARE(body(u"![p](" + source + u')', renderer), "<p><img src=\"" + written + "\" alt=\"p\"></p>\n");
    }

    void picturesAreLinkedWhenNotEmbedding()
    {
        QTemporaryDir dir;
        put(dir.path() + "/a.png", "PNG");
        HTMLRenderer renderer;
        renderer.pageFolder = dir.path();
        // embedImages is left at its default, so setting the two folders does not by itself cause
        // embedding.
        renderer.embedWithin = dir.path();
        QCOMPARE(body("![p](a.png)", renderer), QByteArray("<p><img src=\"a.png\" alt=\"p\"></p>\n"));
    }

    void isRelative_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("relative");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("a file") << "Plan.assets/a.png" << true;
        QTest::newRow("climbing") << "../a.png" << true;
        QTest::newRow("web") << "https://x.org/a.png" << false;
        // The :// counts wherever it stands, even in the query of an address that would otherwise
        // be relative.
        QTest::newRow(":// inside") << "x?u=a://b" << false;
        QTest::newRow("mail") << "mailto:a@b.c" << false;
        QTest::newRow("anchor") << "#top" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("data") << "data:image/png;base64,AA==" << false;
    }
    void isRelative()
    {
        QFETCH(QString, target);
        QFETCH(bool, relative);
        QCOMPARE(HTMLRenderer::isRelative(target), relative);
    }

    void theStyleSheetIsItsTwentyOneRules()
    {
        const QByteArray &css = HTMLRenderer::styleSheet();
        // The exact size in bytes, so an edit that changes the sheet's length needs this number
        // changed too.
        QCOMPARE(css.size(), 1427);
        // 20 line breaks make 21 lines, since none follows the last one.
        QCOMPARE(css.count('\n'), 20);
        QVERIFY(css.startsWith(":root { color-scheme: light; }\n"));
        QVERIFY(css.endsWith("margin-bottom: 2em; }"));
    }

    void aDocumentWithoutPagesIsItsHeadAlone()
    {
        // The last argument asks for contents, yet without pages there is neither a list nor a
        // heading. The title is escaped in the head.
        QCOMPARE(HTMLRenderer::document("A & B", {}, true),
                 "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>A &amp; B</title>\n<style>" +
                     HTMLRenderer::styleSheet() + "</style></head><body>\n</body></html>\n");
    }

    // One page: no contents and no document heading; the meta line counts a modification only after a minute.
    void aDocumentOfOnePage_data()
    {
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("meta");
        // At 60 seconds the modification is left out, at 61 it is shown. The clock reads 9:01 in
        // both rows, so the length of the gap decides and not the displayed minute.
        QTest::newRow("modified after exactly a minute") << at(9, 1, 0) << QStringList()
                                                         << "Created Mar 9, 2024, 9:00\u202FAM";
        QTest::newRow("modified after 61 seconds")
            << at(9, 1, 1) << QStringList()
            << "Created Mar 9, 2024, 9:00\u202FAM \u00B7 Modified Mar 9, 2024, 9:01\u202FAM";
        // Tags are escaped like other text, as the less-than sign in the second one shows.
        QTest::newRow("two tags") << at(9, 0, 0) << QStringList{"trip", "a<b"}
                                  << "Created Mar 9, 2024, 9:00\u202FAM \u00B7 #trip #a&lt;b";
    }
    void aDocumentOfOnePage()
    {
        QFETCH(QDateTime, modified);
        QFETCH(QStringList, tags);
        QFETCH(QString, meta);
        // The values are id, title, created, modified, tags and body. The body goes in as finished
        // HTML, while the quotes in the title are escaped.
        const HTMLRenderer::Page page{"P-1", "Plan \"A\"", at(9, 0, 0), modified, tags, "<p>body</p>\n"};
        // Document title and page title differ, so the test can tell that the head shows the first
        // and the page heading the second.
        QCOMPARE(QString::fromUtf8(HTMLRenderer::document("Plan", {page}, true)),
                 QString::fromUtf8("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Plan</title>\n<style>" +
                                   HTMLRenderer::styleSheet() + "</style></head><body>\n") +
                     "<section class=\"page\" id=\"page-P-1\">\n<h1 class=\"page-title\">Plan &quot;A&quot;</h1>\n"
                     "<p class=\"meta\">" + meta + "</p>\n<p>body</p>\n</section>\n</body></html>\n");
    }

    void severalPagesGetContents()
    {
        // Created and modified are equal on both pages, so their meta lines show the creation
        // alone.
        const HTMLRenderer::Page one{"1", "One", at(9, 0, 0), at(9, 0, 0), {}, "<p>1</p>\n"};
        const HTMLRenderer::Page two{"2", "Two & more", at(10, 0, 0), at(10, 0, 0), {}, ""};
        // Contents entries and sections both build their anchors from the page id, here page-1 and
        // page-2, so the two have to change together.
        const QByteArray html = HTMLRenderer::document("Trip", {one, two}, true);
        QVERIFY(html.contains("</style></head><body>\n<h1>Trip</h1>\n<nav class=\"toc\"><ol>\n"
                              "<li><a href=\"#page-1\">One</a></li>\n<li><a href=\"#page-2\">Two &amp; more</a></li>\n"
                              "</ol></nav>\n<section class=\"page\" id=\"page-1\">\n"));
        // The second page's body is empty, so its section closes right after the meta line.
        QVERIFY(html.endsWith("<h1 class=\"page-title\">Two &amp; more</h1>\n<p class=\"meta\">Created Mar 9, 2024, "
                              "10:00\u202FAM</p>\n</section>\n</body></html>\n"));
        // With the last argument false there are no contents, even for two pages.
        QVERIFY(!HTMLRenderer::document("Trip", {one, two}, false).contains("<nav"));
    }
};

QTEST_GUILESS_MAIN(TestHTMLRenderer)
#include "tst_htmlrenderer.moc"
