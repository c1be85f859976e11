// Reading the front matter of a large library: the scanner parses the header of every page and reads
// the fields of its page record from it.
#include "Storage/PageDocument.h"

#include <QElapsedTimer>
#include <QTextStream>

// Builds 20,000 page texts in memory, then times two separate passes over them: one parses each
// text and reads its fields, the other parses again, changes one field and serializes the page.
// Both totals are printed with the times, so the measured work has a visible result.
int main()
{
    constexpr int pages = 20000;
    QStringList texts;
    texts.reserve(pages);
    QString body;
    for (int i = 0; i < 40; ++i)
        body += u"Some paragraph text with a [link](https://example.org/a) and `code`.\n\n";
    for (int i = 0; i < pages; ++i) {
        // arg() fills every %1 with the same number: page 7 gets an id ending in -7, the title
        // "Meeting 7: plans" and order 7. The quoted title holds a colon, and the two dates are
        // written in different forms.
        texts << QStringLiteral("---\nid: 6F1C2B7A-%1\ntitle: \"Meeting %1: plans\"\n"
                                "created: 2025-03-07T14:05:09Z\nmodified: 2025-03-08 10:00:00\n"
                                "tags: [work, \"#Project\", q1]\norder: %1\npinned: true\ncolor: blue\n"
                                "parent: 0A\nmode: meeting\nonenote_id: abc-%1\n---\n\n")
                         .arg(i)
                     + body;
    }

    QElapsedTimer timer;
    timer.start();
    qint64 checksum = 0;
    for (const QString &text : std::as_const(texts)) {
        const PageDocument doc = PageDocument::parse(text);
        // Fields are dereferenced unchecked here and below, so the generated header must keep each
        // one that is read.
        checksum += doc.id()->size() + doc.meta.value(u"title")->size() + doc.tags().size();
        checksum += doc.created()->toSecsSinceEpoch() % 7 + doc.modified()->toSecsSinceEpoch() % 7;
        checksum += doc.meta.intValue(u"order").value_or(0) + doc.meta.boolValue(u"pinned").value_or(false);
        checksum += doc.color()->size() + doc.parent()->size() + doc.mode()->size();
    }
    const qint64 parseMs = timer.elapsed();

    timer.restart();
    qint64 bytes = 0;
    for (const QString &text : std::as_const(texts)) {
        // Parsed afresh, so this pass's time includes parsing as well as the rewrite.
        PageDocument doc = PageDocument::parse(text);
        doc.meta.setRaw(QStringLiteral("modified"), QStringLiteral("2025-03-09T08:00:00Z"));
        bytes += doc.serialized().size();
    }
    const qint64 rewriteMs = timer.elapsed();

    QTextStream(stdout) << pages << " pages: parse and read fields " << parseMs << " ms, parse and rewrite "
                        << rewriteMs << " ms (checksum " << checksum << ", " << bytes << " chars)\n";
    return 0;
}
