// The link rules' work beside the least work the same job needs, in one run. Its row: the publication date and
// publisher of 200 article pages of 600 KB (as much of an article as is read), against each pattern the page
// reader names run once over the same pages through the same regular-expression engine. The pages are of four
// kinds, the date in JSON-LD, in a meta tag, in a time element or only in the address, so every source is
// passed over somewhere. Both sides run on this one thread, round for round in turn, timed by the thread's
// processor clock, and the best round of each is compared, so a machine busy with other work slows both alike.
#include "BenchFigures.h"

#include "AI/Links/PageDate.h"
#include "Advice/IcuRegex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QString>

#include <cstdio>
#include <vector>

namespace {

BenchFigures::Verdict verdict;

constexpr qsizetype kPageBytes = 600 * 1000;

struct Article {
    QString html;
    QString url;
    QString publisher;
};

// Body text with the markup an article carries around it: links, classes, images, inline styles.
QString filler(int page)
{
    QString body;
    body.reserve(kPageBytes);
    int n = 0;
    while (body.size() < kPageBytes) {
        body += QStringLiteral("<div class=\"para p%1\"><p>Paragraph %1 of page %2 says the quarterly results were "
                               "discussed at length, with <a href=\"/topics/%1\" rel=\"tag\">a link</a> and "
                               "<img src=\"/img/%1.jpg\" alt=\"figure %1\" width=\"640\"> beside it; the "
                               "outlook for 2025 <em>was</em> unchanged &amp; steady.</p></div>\n")
                    .arg(n++)
                    .arg(page);
    }
    return body;
}

Article article(int page)
{
    const QString day = QStringLiteral("2024-05-%1").arg(page % 28 + 1, 2, 10, QLatin1Char('0'));
    QString head = QStringLiteral("<!doctype html><html><head><title>Story %1</title>"
                                  "<meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
                                  "<meta name=\"author\" content=\"Jane Doe\">")
                       .arg(page);
    QString url = QStringLiteral("https://www.news%1.example.com/markets/story-%1").arg(page);
    QString publisher = QStringLiteral("news%1.example.com").arg(page);
    QString tail;
    switch (page % 4) {
    case 0:
        head += QStringLiteral("<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@graph\":"
                               "[{\"@type\":\"NewsArticle\",\"headline\":\"Story\",\"datePublished\":\"%1T08:00:00Z\","
                               "\"publisher\":{\"@type\":\"Organization\",\"name\":\"The Daily %2\"}}]}</script>")
                    .arg(day)
                    .arg(page);
        publisher = QStringLiteral("The Daily %1").arg(page);
        break;
    case 1:
        head += QStringLiteral("<meta property=\"og:site_name\" content=\"Markets &amp; More\">"
                               "<meta property=\"article:published_time\" content=\"%1T08:00:00+02:00\">")
                    .arg(day);
        publisher = QStringLiteral("Markets & More");
        break;
    case 2:
        tail = QStringLiteral("<footer><time class=\"stamp\" datetime=\"%1T08:00:00Z\">May</time></footer>").arg(day);
        break;
    default:
        url = QStringLiteral("https://www.news%1.example.com/%2/story-%1").arg(page).arg(QString(day).replace(u'-', u'/'));
        break;
    }
    head += QStringLiteral("</head><body>");
    QString html = head + filler(page);
    html.truncate(kPageBytes - tail.size() - 16);
    html += tail + QStringLiteral("</body></html>");
    return {html, url, publisher};
}

void datesAndPublishersOfArticles(bool quick)
{
    const int pages = quick ? 20 : 200;
    std::vector<Article> articles;
    articles.reserve(pages);
    for (int i = 0; i < pages; ++i)
        articles.push_back(article(i));

    const QStringList pagePatterns = {
        QStringLiteral(R"((?i)<script[^>]*application/ld\+json[^>]*>([\s\S]*?)</script>)"),
        QStringLiteral(R"((?i)<meta\s[^>]*>)"),
        QStringLiteral(R"re((?i)<time[^>]*pubdate[^>]*datetime="([^"]+)")re"),
        QStringLiteral(R"re((?i)<time[^>]*datetime="([^"]+)")re"),
    };
    const QString addressPattern = QStringLiteral(R"(\D((?:199\d|20[0-3]\d))[/_-]([01]?\d)[/_-]([0-3]?\d)(?:\D|$))");

    int wrong = 0;
    qsizetype sink = 0;
    const auto ours = [&] {
        wrong = 0;
        for (const Article &a : articles) {
            const std::optional<QDateTime> date = PageDate::published(a.html, a.url);
            const QString publisher = PageDate::publisher(a.html, a.url);
            if (!date || date->date().year() != 2024 || publisher != a.publisher)
                ++wrong;
        }
    };
    const auto floor = [&] {
        for (const Article &a : articles) {
            for (const QString &pattern : pagePatterns)
                sink += IcuRegex::matches(a.html, pattern).size();
            sink += IcuRegex::first(a.url, addressPattern).has_value();
        }
    };

    const int rounds = quick ? 2 : 5;
    const auto [best, floorBest] = BenchFigures::bestRoundsInTurn(rounds, ours, floor);
    std::printf("published and publisher of %d article pages of %lld characters\n", pages, qlonglong(kPageBytes));
    std::printf("    %.1f ms against %.1f ms on the processor (checksum %lld)\n", best, floorBest, qlonglong(sink));
    verdict.holds("every page's date and publisher read", wrong == 0);
    verdict.atMost("published and publisher / each pattern once", best / floorBest, 1.5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    datesAndPublishersOfArticles(BenchFigures::quickMode(argc, argv));
    return verdict.exitCode();
}
