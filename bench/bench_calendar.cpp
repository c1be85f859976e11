// The calendar's work beside the least work the same job needs, in one run. Its first row: date detection over
// a page of the rust-book with dates planted in it, against ICU's word break iterator over the same text plus
// one lenient Gregorian calendar built per date. Both sides run on this one thread, round for round in turn,
// timed by the thread's processor clock, and the best round of each is compared, so a machine busy with other
// work slows both alike. Then the window while that page is saved every 250 ms (each save pushes its chips, asking
// the calendar whether their recorded events are still there) and the meeting offer checks the calendar every
// second: the GUI thread's longest gap, less what the machine took from it, within a frame and the raw gap within
// twice an idle thread's; and the same while the calendar factory is stopped for 30 s, when no check may be
// under way beside another. The calendar is the desktop's own service, started by D-Bus activation on a bus of
// the run's own in a home of its own (a second or so): the rows measure the store the application uses, its
// calendar thread and the service's hang, which the file store has none of. Rows are functions called from main
// in turn, each giving its figures to the verdict.
#include "BenchFigures.h"
#include "GapMeter.h"
#include "OnePageLibrary.h"

#include "AI/AIFeatures.h"
#include "AI/Meetings/CalendarController.h"
#include "AI/Meetings/MeetingPrompt.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "Calendar/DateDetection.h"
#include "Calendar/EDSCalendarStore.h"
#include "Calendar/FakeMeetingNotifier.h"
#include "Platform/Clock.h"
#include "Platform/Prefs.h"

#include "Support/FakeEditorPage.h"
#include "Support/FakeMeetingRecorder.h"
#include "Support/PrivateCalendarService.h"

#include <QDir>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QFile>
#include <QSet>
#include <QTimeZone>

#include <unicode/brkiter.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>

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

struct PlantedPage {
    QString text;
    std::vector<Planted> dates;
};

constexpr int plantedCount = 500;

// 100,000 characters of the rust-book holding 500 dates; none when the corpus is missing.
std::optional<PlantedPage> plantedPage()
{
    constexpr qsizetype pageSize = DateDetection::textLimit;
    const QString book = rustBook();
    if (book.size() < pageSize)
        return std::nullopt;
    PlantedPage planted;
    qsizetype plantedChars = 0;
    for (int i = 0; i < plantedCount; ++i) {
        planted.dates.push_back(plantedDate(i));
        plantedChars += planted.dates.back().phrase.size() + 2;
    }
    // Each date begins a line (no word of the book joins it), a stretch of the book apart, and the page comes to the limit.
    const QString prose = book.left(pageSize - plantedChars);
    QString &page = planted.text;
    page.reserve(pageSize);
    qsizetype from = 0;
    for (int i = 0; i < plantedCount; ++i) {
        qsizetype cut = prose.indexOf(u' ', (i + 1) * prose.size() / (plantedCount + 1));
        if (cut < 0)
            cut = prose.size();
        page += QStringView(prose).mid(from, cut - from) + u'\n' + planted.dates[size_t(i)].phrase + u' ';
        from = cut;
    }
    page += QStringView(prose).mid(from);
    return planted;
}

// A benchmark that measures nothing must not pass for one that measured and was fast.
const QByteArray corpusThere = "the rust-book corpus is there (" VELT_SOURCE_DIR "/../shared/corpora)";

// Detection of the planted page.
void detectOverAPage(bool quick)
{
    const std::optional<PlantedPage> planted = plantedPage();
    if (!planted) {
        verdict.holds(corpusThere, false);
        return;
    }
    const QString &page = planted->text;
    const std::vector<Planted> &dates = planted->dates;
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
    const auto [best, floorBest] = BenchFigures::bestRoundsInTurn(rounds, ours, floor);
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
                qlonglong(page.size()), plantedCount, qlonglong(found));
    std::printf("    %.2f ms against %.2f ms on the processor (%d word boundaries; checksum %.0f)\n", best, floorBest,
                boundaries, sink);
    verdict.holds("detect finds every planted date", missing == 0);
    verdict.atMost("detect / word breaks and a calendar per date", best / floorBest, 3.0);
}

// The meeting check's road to the calendar: the store the rows use, behind a count of the questions for events
// under way at once. The controller's look-ups pass straight through.
class CountingCalendar final : public CalendarStore {
public:
    explicit CountingCalendar(CalendarStore &inner) : m_inner(inner)
    {
        connect(&inner, &CalendarStore::changed, this, &CalendarStore::changed);
    }

    QFuture<bool> requestEventAccess() override { return m_inner.requestEventAccess(); }
    std::optional<QString> defaultCalendarName() const override { return m_inner.defaultCalendarName(); }
    QFuture<QString> save(const EventDraft &draft) override { return m_inner.save(draft); }
    QFuture<bool> eventExists(const QString &id) override { return m_inner.eventExists(id); }
    // The caller gets a future of its own: Qt keeps one continuation per future, and the count takes one.
    QFuture<QList<CalendarEvent>> events(const QDateTime &from, const QDateTime &to) override
    {
        ++asked;
        mostInFlight = std::max(mostInFlight, ++inFlight);
        auto promise = std::make_shared<QPromise<QList<CalendarEvent>>>();
        promise->start();
        auto *watcher = new QFutureWatcher<QList<CalendarEvent>>(this);
        QElapsedTimer since;
        since.start();
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, promise, since] {
            --inFlight;
            longestMs = std::max(longestMs, BenchFigures::msSince(since));
            const QFuture<QList<CalendarEvent>> answer = watcher->future();
            if (!answer.isCanceled() && answer.resultCount() > 0) {
                answered += !answer.result().isEmpty();
                promise->addResult(answer.result());
            }
            promise->finish();
            watcher->deleteLater();
        });
        watcher->setFuture(m_inner.events(from, to));
        return promise->future();
    }

    void clearCounts()
    {
        asked = answered = mostInFlight = 0;
        longestMs = 0;
    }

    int inFlight = 0;
    int mostInFlight = 0;
    int asked = 0;
    // Answers that held the calendar's events: the service was reached.
    int answered = 0;
    double longestMs = 0;

private:
    CalendarStore &m_inner;
};

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The calendar store's lines (one for each call it gave up while its factory was stopped), counted rather than
// printed among the figures. Thread: any; the store logs from its calendar thread.
std::atomic<int> calendarLines{0};
QtMessageHandler passOn = nullptr;

void countCalendarLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && std::strcmp(context.category, "velt.calendar") == 0)
        ++calendarLines;
    else
        passOn(type, context, message);
}

// The processes of the calendar factory, which serves the calendars' events (the registry of sources is left
// running, as a stopped factory alone is what a hanging calendar is).
QSet<pid_t> calendarFactory()
{
    QSet<pid_t> factory;
    for (pid_t pid : PrivateCalendarService::services(false)) {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains("calendar-factory"))
            factory.insert(pid);
    }
    return factory;
}

// The application's model over the planted page in a library of its own, the meetings as the application
// composes them, on the desktop's calendar service started on this run's private bus: the chips' controller
// with twenty of the page's dates recorded as events in that calendar, and the meeting offer, on in the
// settings, over a recorder and notifications that do nothing.
class MeetingsAtWork {
public:
    static constexpr int recordedDates = 20;

    explicit MeetingsAtWork(const QString &pageText) : m_text(pageText) {}

    // Empty when ready, else what is missing.
    QString setUp()
    {
        QFuture<bool> started = m_calendar.start();
        if (!BenchFigures::spinUntil([&] { return started.isFinished(); }, 60000) || !started.result())
            return QStringLiteral("the desktop's calendar service didn't start on the private bus");
        // Events of two hours ago: every check's window holds them, and none is a meeting to offer.
        const QDateTime twoHoursAgo = QDateTime::currentDateTimeUtc().addSecs(-7200);
        QStringList events;
        for (int i = 0; i < recordedDates; ++i) {
            EventDraft draft;
            draft.title = QStringLiteral("Planning %1").arg(i + 1);
            draft.start = twoHoursAgo.addSecs(60 * i);
            draft.end = draft.start.addSecs(1800);
            draft.timeZone = QTimeZone::systemTimeZone();
            QFuture<QString> saved = m_calendar.save(draft);
            if (!BenchFigures::spinUntil([&] { return saved.isFinished(); }, 30000) || saved.resultCount() == 0)
                return QStringLiteral("the calendar service didn't take an event");
            events << saved.result();
        }

        const QString root = m_dir.filePath(QStringLiteral("Library"));
        onePageLibrary(root, QStringLiteral("Weekly sync"), m_text);
        m_prefs = std::make_unique<Prefs>(m_dir.filePath(QStringLiteral("settings.json")));
        GeneralSettings::offerToRecord.write(*m_prefs, true);
        AppModelOptions options;
        options.watch = false;
        options.loadSynchronously = true;
        options.saveWriter = &EditorSession::saveWriterThread(); // as the application does
        m_model = std::make_unique<AppModel>(root, &m_page, options, *m_prefs, Clock::system());
        m_ai = std::make_unique<AIFeatures>(*m_model, m_model->services());

        const PageInfo page = m_model->library().snapshot().pagesByID.value(QStringLiteral("p1"));
        const QList<DetectedDate> chips =
            CalendarController::chipDates(m_text, page.created, QDateTime::currentDateTimeUtc());
        if (chips.size() < recordedDates)
            return QStringLiteral("the page has fewer than %1 dates worth a chip").arg(recordedDates);
        CalendarRecords records;
        for (int i = 0; i < recordedDates; ++i)
            records.entries.insert(QStringLiteral("p1|") + chips[i].id(), events[i]);
        CalendarRecords::save(records, CalendarRecords::fileIn(m_model->library().store().dataDirectory()), root,
                              QDateTime::currentDateTimeUtc());
        m_chips = int(chips.size());

        CalendarController &controller = m_ai->meetings().calendar();
        controller.setStoreMaker([this](QObject *) { return QtFuture::makeReadyFuture<CalendarStore *>(&m_counting); });
        m_prompt = std::make_unique<MeetingPrompt>(*m_model, m_counting, m_notifier, m_recorder,
                                                   m_ai->meetings().templates());
        m_prompt->start();
        m_model->editor().openPageByID(QStringLiteral("p1"));
        if (!BenchFigures::spinUntil([&] { return marksSent() > 0 && m_counting.answered > 0; }, 60000))
            return QStringLiteral("the page's chips or the first check never came");
        return {};
    }

    struct Run {
        GapMeters::Gaps gaps;
        int saves = 0;
        int marks = 0;
        int checks = 0;
        int answered = 0;
        int mostInFlight = 0;
        double longestCheckMs = 0;
        // The editor's own part on the GUI thread: the typing taken in and handed to the save writer.
        double longestSaveMs = 0;
    };

    // The page saved every 250 ms with a line changed, a check every second, for `seconds`; with `stop`, the
    // calendar factory is stopped meanwhile and let go on for `afterSeconds`, all of it measured.
    Run run(GapMeters &meters, int seconds, const QSet<pid_t> &stop = {}, int afterSeconds = 0)
    {
        Run figures;
        m_counting.clearCounts();
        const qsizetype marksBefore = marksSent();
        QTimer saves, checks;
        QObject::connect(&saves, &QTimer::timeout, [&] {
            ++figures.saves;
            QElapsedTimer saving;
            saving.start();
            m_page.postChange(QStringLiteral("Saved %1 times.\n\n").arg(++m_saved) + m_text);
            // The save a pause in typing makes: written and synced by the save writer, as in the application.
            m_model->editor().saveAfterPause();
            figures.longestSaveMs = std::max(figures.longestSaveMs, BenchFigures::msSince(saving));
        });
        QObject::connect(&checks, &QTimer::timeout, [&] { m_prompt->check(); });
        meters.begin();
        saves.start(250);
        checks.start(1000);
        PrivateCalendarService::signalAll(stop, SIGSTOP);
        runEvents(seconds * 1000);
        PrivateCalendarService::signalAll(stop, SIGCONT);
        runEvents(afterSeconds * 1000);
        figures.gaps = meters.end();
        saves.stop();
        checks.stop();
        BenchFigures::spinUntil([&] { return m_counting.inFlight == 0; }, 30000);
        figures.marks = int(marksSent() - marksBefore);
        figures.checks = m_counting.asked;
        figures.answered = m_counting.answered;
        figures.mostInFlight = m_counting.mostInFlight;
        figures.longestCheckMs = m_counting.longestMs;
        return figures;
    }

    int chips() const { return m_chips; }

    ~MeetingsAtWork()
    {
        m_prompt.reset();
        m_ai.reset();
        m_model.reset();
    }

private:
    qsizetype marksSent() const
    {
        return std::count_if(m_page.calls.begin(), m_page.calls.end(), [](const FakeEditorPage::Call &call) {
            return call.script == QLatin1String("window.velt.setCalendarMarks(m)");
        });
    }

    QString m_text;
    QTemporaryDir m_dir;
    EDSCalendarStore m_calendar{Clock::system()};
    CountingCalendar m_counting{m_calendar};
    FakeEditorPage m_page;
    std::unique_ptr<Prefs> m_prefs;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<AIFeatures> m_ai;
    FakeMeetingNotifier m_notifier;
    FakeMeetingRecorder m_recorder;
    std::unique_ptr<MeetingPrompt> m_prompt;
    int m_chips = 0;
    int m_saved = 0;
};

// The window while the calendar is used as the user uses it, then while its factory hangs.
void windowWhileMeetingsWork(bool quick)
{
    if (!PrivateCalendarService::isPrivate()) {
        verdict.holds("a private bus for the calendar service (dbus-run-session)", false);
        return;
    }
    PrivateCalendarService::withoutBirthdays();
    const std::optional<PlantedPage> planted = plantedPage();
    if (!planted) {
        verdict.holds(corpusThere, false);
        return;
    }
    MeetingsAtWork meetings(planted->text);
    const QString missing = meetings.setUp();
    if (!verdict.holds("the page, its chips and the calendar service were set up", missing.isEmpty())) {
        std::printf("    %s\n", qPrintable(missing));
        return;
    }
    GapMeters meters;

    const int seconds = quick ? 8 : 30;
    const MeetingsAtWork::Run steady = meetings.run(meters, seconds);
    std::printf("GUI thread over %d s, the page (%d chips, %d recorded) saved every 250 ms and a meeting check every "
                "second: %d saves, %d marks sent, %d checks (%d answered by the calendar)\n",
                seconds, meetings.chips(), MeetingsAtWork::recordedDates, steady.saves, steady.marks, steady.checks,
                steady.answered);
    std::printf("    longest gap %.2f ms (%.2f ms less what the machine took), idle thread %.2f ms; the longest save "
                "%.2f ms\n",
                steady.gaps.own, steady.gaps.ownBeyondMachine, steady.gaps.idle, steady.longestSaveMs);
    if (verdict.holds("the marks were sent and the calendar answered the checks",
                      steady.marks > 0 && steady.answered > 0)) {
        verdict.atMost("GUI thread's longest gap less the machine's", steady.gaps.ownBeyondMachine, 16.0, " ms");
        // Both raw: the idle thread's gap is what the machine did to any thread meanwhile.
        verdict.atMost("GUI thread's longest gap against an idle thread's",
                       steady.gaps.own / std::max(steady.gaps.idle, 1.0), 2.0);
    }

    const QSet<pid_t> factory = calendarFactory();
    if (!verdict.holds("the calendar factory's process was found", !factory.isEmpty()))
        return;
    calendarLines = 0;
    passOn = qInstallMessageHandler(countCalendarLines);
    const int stopped = quick ? 12 : 30;
    const int after = quick ? 3 : 5;
    const MeetingsAtWork::Run hanging = meetings.run(meters, stopped, factory, after);
    std::printf("the same with the calendar factory stopped for %d s, then %d s on: %d saves, %d marks sent, %d checks "
                "asked (%d answered by the calendar), the longest waited %.0f ms\n",
                stopped, after, hanging.saves, hanging.marks, hanging.checks, hanging.answered,
                hanging.longestCheckMs);
    qInstallMessageHandler(passOn);
    std::printf("    longest gap %.2f ms (%.2f ms less what the machine took), idle thread %.2f ms; the longest save "
                "%.2f ms; the calendar's store logged %d lines\n",
                hanging.gaps.own, hanging.gaps.ownBeyondMachine, hanging.gaps.idle, hanging.longestSaveMs,
                calendarLines.load());
    // A check that didn't wait for the stopped factory measured a calendar that answered.
    if (verdict.holds("a check waited on the stopped factory, and it answered again after",
                      hanging.longestCheckMs >= 5000 && hanging.answered > 0)) {
        verdict.atMost("GUI thread's longest gap less the machine's, factory stopped", hanging.gaps.ownBeyondMachine,
                       16.0, " ms");
        verdict.atMost("meeting checks in flight at once, factory stopped", hanging.mostInFlight, 1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The calendar service is started by D-Bus activation on a bus of this run's own, in a home of its own.
    if (!PrivateCalendarService::prepareHome())
        return 1;
    restartOnPrivateBus(argc, argv, BusServices::system);
    int exitCode = 1;
    {
        BenchFigures::TimedApplication app(argc, argv);
        const bool quick = BenchFigures::quickMode(argc, argv);
        detectOverAPage(quick);
        windowWhileMeetingsWork(quick);
        exitCode = verdict.exitCode();
        if (PrivateCalendarService::isPrivate() && !PrivateCalendarService::stopServices(30000))
            std::printf("the calendar's services didn't end\n");
    }
    PrivateCalendarService::removeHome();
    return exitCode;
}
