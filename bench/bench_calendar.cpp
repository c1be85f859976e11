// The calendar's work beside the least work the same job needs, in one run. Its first row: date detection over
// a page of the rust-book with dates planted in it, against ICU's word break iterator over the same text plus
// one lenient Gregorian calendar built per date. Both sides run on this one thread, round for round in turn,
// timed by the thread's processor clock, and the best round of each is compared, so a machine busy with other
// work slows both alike. Rows are functions called from main in turn, each giving its figures to the verdict.
#include "BenchFigures.h"
#include "Calendar/DateDetection.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimeZone>

#include <unicode/brkiter.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

namespace {

BenchFigures::Verdict verdict;

QString rustBook()
{
    QDir dir(QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book"));
    if (!dir.exists())
        dir.setPath(QStringLiteral(VELT_SOURCE_DIR "/../../shared/corpora/rust-book"));
    QString book;
    for (const QString &name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            book += QString::fromUtf8(file.readAll());
    }
    return book;
}

struct Planted {
    int year, month, day, hour, minute;
    QString phrase;
};

QString ordinalOf(int day)
{
    const char *suffix = (day % 10 == 1 && day != 11) ? "st" : (day % 10 == 2 && day != 12) ? "nd"
                         : (day % 10 == 3 && day != 13)                    ? "rd"
                                                                           : "th";
    return QString::number(day) + QLatin1String(suffix);
}

// Dates of every shape the finder takes, no two with the same key: the i-th of each shape differs from the others
// of its shape.
Planted plantedDate(int i)
{
    static const char *const monthNames[] = {"January", "February", "March", "April", "May", "June", "July",
                                             "August", "September", "October", "November", "December"};
    static const char *const weekdayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
    const int k = i / 8;
    Planted p{2026, k % 12 + 1, k / 12 + 1, k % 12 + 1, 0, {}};
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    switch (i % 8) {
    case 0:
        p.phrase = QLatin1String(monthNames[p.month - 1]) + u' ' + QString::number(p.day) + u" at " +
                   QString::number(p.hour) + u"pm";
        break;
    case 1:
        p.day = k % 28 + 1;
        p.month = k / 28 + 1;
        p.phrase = QString::number(p.day) + u' ' + QLatin1String(monthNames[p.month - 1]) + u" 2026";
        break;
    case 2:
        p.hour = k / 60 + 1;
        p.minute = k % 60;
        p.phrase = QLatin1String(weekdayNames[k % 5]) + u" at " + QString::number(p.hour) + u':' + two(p.minute) +
                   u" PST";
        break;
    case 3:
        p.phrase = u"2026-" + two(p.month) + u'-' + two(p.day);
        break;
    case 4:
        p.phrase = QStringLiteral("in %1 days").arg(k + 1);
        break;
    case 5:
        p.day = k % 28 + 1;
        p.hour = k / 28 + 1;
        p.phrase = u"the " + ordinalOf(p.day) + u", " + QString::number(p.hour) + u'-' +
                   QString::number(p.hour + 1) + u"pm";
        break;
    case 6:
        p.phrase = QString::number(p.month) + u'/' + QString::number(p.day) + u" at " + QString::number(p.hour);
        break;
    default:
        p.hour = 8 + k / 60;
        p.minute = k % 60;
        p.phrase = u"tomorrow " + QString::number(p.hour) + u':' + two(p.minute) + u" AEST";
        break;
    }
    return p;
}

// Detection of 100,000 characters of the rust-book holding 500 dates.
void detectOverAPage(bool quick)
{
    constexpr qsizetype pageSize = DateDetection::textLimit;
    constexpr int dateCount = 500;
    const QString book = rustBook();
    if (book.size() < pageSize) {
        // A benchmark that measures nothing must not pass for one that measured and was fast.
        verdict.holds("the rust-book corpus is there (" VELT_SOURCE_DIR "/../shared/corpora)", false);
        return;
    }
    std::vector<Planted> dates;
    qsizetype plantedChars = 0;
    for (int i = 0; i < dateCount; ++i) {
        dates.push_back(plantedDate(i));
        plantedChars += dates.back().phrase.size() + 2;
    }
    // Each date begins a line (no word of the book joins it), a stretch of the book apart, and the page comes to the limit.
    const QString prose = book.left(pageSize - plantedChars);
    QString page;
    page.reserve(pageSize);
    qsizetype from = 0;
    for (int i = 0; i < dateCount; ++i) {
        qsizetype cut = prose.indexOf(u' ', (i + 1) * prose.size() / (dateCount + 1));
        if (cut < 0)
            cut = prose.size();
        page += QStringView(prose).mid(from, cut - from) + u'\n' + dates[size_t(i)].phrase + u' ';
        from = cut;
    }
    page += QStringView(prose).mid(from);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime reference = now.addDays(-3);
    const QTimeZone local = QTimeZone::systemTimeZone();
    int32_t boundaries = 0;
    double sink = 0;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getEnglish(), status));
    if (U_FAILURE(status) || !words) {
        verdict.holds("ICU's word break iterator could be made", false);
        return;
    }
    const icu::UnicodeString text(false, reinterpret_cast<const UChar *>(page.utf16()), int32_t(page.size()));
    QList<DetectedDate> detected;
    const auto ours = [&] { detected = DateDetection::detect(page, reference, now, local); };
    const auto floor = [&] {
        words->setText(text);
        boundaries = 0;
        for (int32_t at = words->first(); at != icu::BreakIterator::DONE; at = words->next())
            ++boundaries;
        for (const Planted &date : dates) {
            UErrorCode made = U_ZERO_ERROR;
            icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), made);
            calendar.setLenient(true);
            calendar.set(date.year, date.month - 1, date.day, date.hour, date.minute, 0);
            sink += calendar.getTime(made);
        }
    };

    const int rounds = quick ? 2 : 9;
    double best = 1e18, floorBest = 1e18;
    for (int r = 0; r < rounds; ++r) {
        double start = BenchFigures::threadCpuMs();
        ours();
        best = std::min(best, BenchFigures::threadCpuMs() - start);
        start = BenchFigures::threadCpuMs();
        floor();
        floorBest = std::min(floorBest, BenchFigures::threadCpuMs() - start);
    }
    QSet<QString> keys;
    for (const DetectedDate &date : std::as_const(detected))
        keys.insert(date.id());
    const qsizetype found = detected.size();
    int missing = 0;
    for (const Planted &date : dates)
        if (!keys.contains(DetectedDate::key(date.phrase))) {
            if (missing++ < 5)
                std::printf("    not found: %s\n", qPrintable(date.phrase));
        }
    std::printf("detect over %lld characters of the rust-book with %d dates planted: %lld dates found\n",
                qlonglong(page.size()), dateCount, qlonglong(found));
    std::printf("    %.2f ms against %.2f ms on the processor (%d word boundaries; checksum %.0f)\n", best, floorBest,
                boundaries, sink);
    verdict.holds("detect finds every planted date", missing == 0);
    verdict.atMost("detect / word breaks and a calendar per date", best / floorBest, 3.0);
}

} // namespace

int main(int argc, char **argv)
{
    const bool quick = BenchFigures::quickMode(argc, argv);
    detectOverAPage(quick);
    return verdict.exitCode();
}
