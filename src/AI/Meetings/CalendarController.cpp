/*
 * Finds the dates in the open page that earn a chip, asks the calendar which of them already have
 * an event, and turns a clicked chip into a saved event remembered in a JSON file. A push of marks
 * runs from pushMarks through liveKeys to the editor; a click runs through openSheetFor to the
 * sheet, and confirm ends in record and a fresh push. Workers get copies of what they need, while
 * the found dates, the records and the sheet change only in the controller's own callbacks.
 * Because answers can come late, tickets drop outdated marks and clicks, and a generation number
 * tells an add whether its sheet is still open.
 */
#include "AI/Meetings/CalendarController.h"

#include "AI/AILog.h"
#include "AI/Meetings/DatelessParts.h"
#include "Advice/IcuRegex.h"
#include "App/Core/Messages.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "Calendar/CalendarError.h"
#include "Calendar/CalendarStore.h"
#include "Calendar/DateDetection.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Platform/FileOps.h"
#include "Platform/OffThread.h"
#include "Platform/TextCoding.h"
#include "Storage/JsonEncoder.h"
#include "Storage/JsonSideFile.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSet>
#include <QTimeZone>
#include <QVariantMap>

#include <memory>

namespace {

const QString kRecordsFileName = QStringLiteral("calendar-events.json");

// Whether `path` lies inside `root`, both resolved through their links.
bool isInside(const QString &path, const QString &root)
{
    // The canonical path of a root that doesn't exist is empty, and nothing counts as inside it.
    // The added slash keeps siblings out: with the root "/notes", "/notes/a" is inside but
    // "/notes2/a" is not. Only the root is resolved here, so `path` must already be canonical.
    const QString base = QFileInfo(root).canonicalFilePath();
    return !base.isEmpty() && (path == base || path.startsWith(base + QLatin1Char('/')));
}

// A link whose target is missing has an empty canonical path, which isInside refuses, so a
// dangling link is refused like one that leads outside. isDir follows links, so a link to a folder
// within the library is refused too.
bool mayUse(const QFileInfo &info, const QString &libraryRoot)
{
    if (info.isSymLink() && !isInside(info.canonicalFilePath(), libraryRoot))
        return false;
    return !info.isDir();
}

// Gives the early returns a future that is already finished, so that a caller's continuation still
// runs when there is nothing to do.
QFuture<void> settledVoid()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

QString CalendarRecords::fileIn(const QString &dataFolder) { return QDir(dataFolder).filePath(kRecordsFileName); }

CalendarRecords CalendarRecords::load(const QString &file, const QString &libraryRoot)
{
    CalendarRecords records;
    const QFileInfo info(file);
    // For a dangling link exists() is false, so isSymLink is asked as well. Without it such a link
    // would pass for a missing file and give ordinary empty records instead of blocked ones.
    if (!info.exists() && !info.isSymLink())
        return records;
    if (!mayUse(info, libraryRoot)) {
        records.blocked = true;
        return records;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        records.unreadable = true;
        return records;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
    if (!doc.isObject()) {
        records.unreadable = true;
        return records;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that isn't a string spoils the whole file: {"a":"x","b":3} gives no entries
        // and `unreadable`, not the one good entry. Otherwise a later save would write the part
        // that was read as if it were everything.
        if (!it.value().isString()) {
            records.entries.clear();
            records.unreadable = true;
            return records;
        }
        records.entries.insert(it.key(), it.value().toString());
    }
    return records;
}

// The Z is quoted text in the format and converts nothing, so the time must be turned to UTC
// first. The stamp counts whole seconds, so two calls within one second give the same name.
QString CalendarRecords::asideName(const QString &file, const QDateTime &when)
{
    return file + QStringLiteral(".unreadable-") + when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

std::optional<QString> CalendarRecords::save(const CalendarRecords &records, const QString &file,
                                             const QString &libraryRoot, const QDateTime &when)
{
    const QFileInfo info(file);
    // The file is looked at again although load did so, because a folder or an outward link may
    // have taken its place since. A refused save returns none, just as a save that moved nothing
    // does.
    if (records.blocked || ((info.exists() || info.isSymLink()) && !mayUse(info, libraryRoot)))
        return std::nullopt;
    std::optional<QString> setAside;
    // Read again: a save queued before an earlier one set the file aside finds a file it may replace.
    if (records.unreadable && load(file, libraryRoot).unreadable) {
        const QString aside = asideName(file, when);
        // A failed move throws before the write below, so an unreadable file is never replaced
        // without having been moved aside first.
        if (const int error = FileOps::moveNoReplace(file, aside))
            throw FileError(FileError::Operation::move, file, error, aside);
        setAside = aside;
    }
    JsonValue::Object object;
    // QMap is walked in key order, so the entries are appended sorted by key, whatever order the
    // events were added in.
    for (auto it = records.entries.begin(); it != records.entries.end(); ++it)
        object.append(it.key(), JsonValue(it.value()));
    JsonSideFile::save(JsonValue(std::move(object)), file);
    return setAside;
}

CalendarController::CalendarController(LibrarySession &library, EditorSession &editor, Messages &messages,
                                       Clock &clock, StoreMaker makeStore, QObject *parent)
    : QObject(parent), m_library(library), m_editor(editor), m_messages(messages), m_clock(clock),
      m_makeStore(std::move(makeStore))
{
    m_writer.setMaxThreadCount(1);
}

// Blocks until the writer's queued and running jobs are done, so that a save of the records
// already handed over isn't lost when the controller goes away.
CalendarController::~CalendarController() { m_writer.waitForDone(); }

QFuture<CalendarStore *> CalendarController::store()
{
    // Every caller gets a future of its own: the chips and the meeting offer both ask for the store at start.
    if (!m_storeAsked) {
        // Set before the maker is called, so that a second caller arriving while the store is
        // still being made waits for the same one instead of making another.
        m_storeAsked = true;
        OffThread::then(this, m_makeStore(this), [this](CalendarStore *chosen) { m_store.fulfil(chosen); });
    }
    return m_store.future();
}

void CalendarController::setEditing(const std::optional<CalendarEditing> &editing)
{
    // Replacing the value for the same page and chip keeps the number. For example, opening a
    // sheet moves it from 0 to 1 and dismissing it to 2; an add confirmed at 1 then finds 2 and
    // knows that its sheet is gone.
    if (!editing || !m_editing || editing->id() != m_editing->id())
        ++m_editingGeneration;
    m_editing = editing;
    Q_EMIT editingChanged();
}

bool CalendarController::isOpen(const QString &pageID) const
{
    return m_editor.openPage() && m_editor.openPage()->id == pageID;
}

QString CalendarController::recordsFile() const { return CalendarRecords::fileIn(m_library.store().dataDirectory()); }

// Three tests in turn: the line isn't a recording's own marker, the words name a day or a time,
// and the date isn't part of a question.
bool CalendarController::worthAChip(const DetectedDate &date)
{
    // Matches a whole line such as "*Recorded Monday · 12:05*", with or without a third group of
    // digits. Surrounding blanks are trimmed before the test because the pattern is anchored at
    // both ends.
    static const QString marker = QStringLiteral("^\\*Recorded .+ · \\d+:\\d{2}(:\\d{2})?\\*$");
    static const QString named = QStringLiteral(
        "(?i)\\d|\\b(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\\.?\\b|"
        "\\b(mon|tues?|wed(nes)?|thu(rs)?|fri|sat(ur)?|sun)(day)?\\b|\\bnoon\\b|\\bmidnight\\b");
    if (IcuRegex::contains(TextCoding::trimmedBlanks(date.line), marker))
        return false;
    // A digit, a month, a weekday, noon or midnight is required, in either case of letters. "next
    // Friday" and "5 May" pass; "tomorrow" and "next week" don't.
    if (!IcuRegex::contains(date.text, named))
        return false;
    // Reads on from the end of the date's first occurrence in its line to whichever comes first of
    // a full stop, an exclamation mark, a line break or a question mark. "Shall we meet on 5 May?
    // Yes." is refused, while "See you on 5 May. All right?" is kept because the full stop ends
    // the search. When the line doesn't contain the text, this test is passed over and the date
    // kept.
    const qsizetype at = date.line.indexOf(date.text);
    if (at >= 0) {
        for (qsizetype i = at + date.text.size(); i < date.line.size(); ++i) {
            const QChar c = date.line.at(i);
            if (c == u'\n')
                break;
            if (c == u'.' || c == u'!')
                break;
            if (c == u'?')
                return false;
        }
    }
    return true;
}

QList<DetectedDate> CalendarController::chipDates(const QString &text, const QDateTime &created, const QDateTime &now)
{
    QList<DetectedDate> dates;
    // Cut once and used for both calls, so that the dateless parts are worked out from exactly the
    // text in which the dates are sought.
    const QString read = text.left(DateDetection::textLimit);
    const QList<DetectedDate> all =
        DateDetection::detectOutside(read, DatelessParts::of(read), created, now, QTimeZone::systemTimeZone());
    for (const DetectedDate &date : all)
        if (worthAChip(date))
            dates.append(date);
    return dates;
}

// Calls made before the records are read wait in a list and run in the order they came. Only the
// first of them starts the read; afterwards `then` runs at once, before this method returns.
void CalendarController::withRecords(std::function<void()> then)
{
    if (m_records) {
        then();
        return;
    }
    m_waitingForRecords.append(std::move(then));
    if (m_readingRecords)
        return;
    m_readingRecords = true;
    // The file's path and the root are copied while still in the caller, so the worker reads the
    // file without touching the library session.
    OffThread::run(
        this, [file = recordsFile(), root = m_library.store().root()] { return CalendarRecords::load(file, root); },
        [this](CalendarRecords records) {
            if (records.blocked)
                qCWarning(lcAI).noquote() << "The calendar's records are a folder or lead out of the library; they"
                                          << "are read as empty and not written.";
            // Must come before the waiting calls, which dereference m_records without checking it.
            m_records = std::move(records);
            m_readingRecords = false;
            // The list is emptied before it is walked, so a call that itself uses withRecords
            // can't change the list under the loop.
            const auto waiting = std::exchange(m_waitingForRecords, {});
            for (const auto &call : waiting)
                call();
        });
}

QFuture<QSet<QString>> CalendarController::liveKeys(const QString &pageID, const QStringList &keys)
{
    // Held by a shared pointer because the callback goes into a std::function, which must be
    // copyable, while a QPromise can only be moved.
    auto promise = std::make_shared<QPromise<QSet<QString>>>();
    promise->start();
    QFuture<QSet<QString>> answer = promise->future();
    withRecords([this, promise, pageID, keys] {
        QHash<QString, QString> recorded; // key → event id
        for (const QString &key : keys)
            if (const auto it = m_records->entries.constFind(pageID + QLatin1Char('|') + key);
                it != m_records->entries.constEnd())
                recorded.insert(key, *it);
        // A page with no recorded events is answered here, without asking for the store. It also
        // ensures that the count below starts above zero; with nothing to ask, no callback would
        // ever finish the promise.
        if (recorded.isEmpty()) {
            promise->addResult(QSet<QString>());
            promise->finish();
            return;
        }
        // A save while the calendar is still asked about the same events waits for that answer: a slow or hanging
        // calendar is asked once, not once a save, and the latest save's marks come with its answer.
        if (m_lookup && m_lookup->pageID == pageID && m_lookup->recorded == recorded) {
            m_lookup->waiting.append(promise);
            return;
        }
        auto lookup = std::make_shared<Lookup>(Lookup{pageID, recorded, {promise}});
        // A look-up for another page or other events takes the place of one still under way. The
        // earlier one lives on in its own callbacks and still answers those waiting for it.
        m_lookup = lookup;
        // Compared before clearing, because by the time an older look-up ends m_lookup may already
        // hold a newer one that must stay.
        const auto forget = [this, lookup] {
            if (m_lookup == lookup)
                m_lookup.reset();
        };
        // A look-up given up (its store gone) is asked afresh by the next save; the give-up may come on any thread.
        const auto forgetGivenUp = [lifeline = OffThread::Lifeline(this), forget] { lifeline.post(forget); };
        OffThread::then(this, store(), [this, lookup, forget, forgetGivenUp](CalendarStore *calendar) {
            struct Pending {
                QSet<QString> live;
                qsizetype left = 0;
            };
            auto pending = std::make_shared<Pending>();
            // Set to the full number before the first question goes out, so that early answers
            // can't bring it to zero too soon. With three events it goes 3, 2, 1, 0, and only the
            // last answer releases those waiting.
            pending->left = lookup->recorded.size();
            for (auto it = lookup->recorded.cbegin(); it != lookup->recorded.cend(); ++it) {
                OffThread::then(this, calendar->eventExists(it.value()),
                                [lookup, pending, forget, key = it.key()](bool exists) {
                                    if (exists)
                                        pending->live.insert(key);
                                    if (--pending->left > 0)
                                        return;
                                    // Forgotten before the answers are given, so that a new
                                    // request made in response starts a look-up of its own instead
                                    // of joining a list that is being walked and would not answer
                                    // it.
                                    forget();
                                    for (const auto &waiting : std::as_const(lookup->waiting)) {
                                        waiting->addResult(pending->live);
                                        waiting->finish();
                                    }
                                })
                    .onCanceled(forgetGivenUp);
            }
        }).onCanceled(forgetGivenUp);
    });
    return answer;
}

QFuture<void> CalendarController::pushMarks()
{
    const std::optional<OpenPage> &open = m_editor.openPage();
    if (!open)
        return settledVoid();
    const auto info = m_library.snapshot().pagesByID.constFind(open->id);
    if (info == m_library.snapshot().pagesByID.constEnd())
        return settledVoid();
    // Copied because `open` refers to the session's own value, and the callbacks run later, when
    // another page may be open.
    const QString pageID = open->id;
    const LatestRequest::Ticket ticket = m_marksRequest.issue();
    // Every save of the open page comes here: the window's thread only shares the body. Cutting it to the
    // detection's limit copies it and hashing it reads all of it, a few milliseconds on a long page, so both
    // happen beside the detection, which is skipped when the text is the one detected last.
    struct Detected {
        size_t signature = 0;
        std::optional<QList<DetectedDate>> dates; // none: the text is unchanged since the last detection
    };
    // A signature counts only if the page's dates are known as well. chipClicked stores dates
    // without one, so the next push after it detects again.
    const std::optional<size_t> lastSignature =
        m_found.contains(pageID) && m_detectedFor.contains(pageID) ? std::optional(m_detectedFor.value(pageID))
                                                                   : std::nullopt;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    OffThread::run(
        this,
        [body = open->doc.body, created = info.value().created, now = m_clock.now(), lastSignature] {
            const QString text = body.left(DateDetection::textLimit);
            Detected detected{qHash(text) ^ qHash(created), std::nullopt};
            // An empty optional differs from every number, so a page without an earlier signature
            // is always detected.
            if (detected.signature != lastSignature)
                detected.dates = chipDates(text, created, now);
            return detected;
        },
        [this, pageID, ticket, promise](Detected detected) {
            // A dropped request still finishes its promise; otherwise whoever waits for the push
            // would wait for ever.
            if (!m_marksRequest.isLatest(ticket) || !isOpen(pageID)) {
                promise->finish();
                return;
            }
            if (detected.dates) {
                m_found.insert(pageID, *detected.dates);
                m_detectedFor.insert(pageID, detected.signature);
                Q_EMIT foundChanged();
            }
            // Reads the dates from m_found, which holds either those just stored or, when the text
            // is unchanged, those of the last detection. The marks are sent even then, because an
            // event may have been added or removed in the calendar since.
            sendMarks(pageID, m_found.value(pageID), ticket).then([promise] { promise->finish(); });
        });
    return promise->future();
}

QFuture<void> CalendarController::sendMarks(const QString &pageID, const QList<DetectedDate> &dates,
                                            LatestRequest::Ticket ticket)
{
    QStringList keys;
    for (const DetectedDate &date : dates)
        keys.append(date.id());
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    OffThread::then(this, liveKeys(pageID, keys), [this, pageID, dates, ticket, promise](QSet<QString> live) {
        // Checked again because the calendar may take long to answer; in the meantime a newer push
        // may have begun or another page been opened. The same check follows the building of the
        // list below.
        if (!m_marksRequest.isLatest(ticket) || !isOpen(pageID)) {
            promise->finish();
            return;
        }
        // Hundreds of chips on a long page: their list is made beside the window's thread too.
        OffThread::run(
            this,
            [dates, live] {
                QVariantList marks;
                marks.reserve(dates.size());
                for (const DetectedDate &date : dates)
                    marks.append(QVariantMap{{QStringLiteral("id"), date.id()},
                                             {QStringLiteral("text"), date.text},
                                             {QStringLiteral("added"), live.contains(date.id())}});
                return marks;
            },
            [this, pageID, ticket, promise](QVariantList marks) {
                if (m_marksRequest.isLatest(ticket) && isOpen(pageID))
                    if (EditorBridge *bridge = m_editor.editor())
                        bridge->setCalendarMarks(marks);
                promise->finish();
            });
    });
    return promise->future();
}

QFuture<void> CalendarController::chipClicked(const QString &key)
{
    const std::optional<OpenPage> &open = m_editor.openPage();
    if (!open)
        return settledVoid();
    const QString pageID = open->id;
    // Clicks have tickets of their own, so a save that pushes marks doesn't cancel a click in
    // progress; only a later click does.
    const LatestRequest::Ticket ticket = m_clickRequest.issue();
    // Dates already found for the page are used as they are. The page's file is read only when a
    // chip is clicked before this run has found any dates for the page.
    if (const auto found = m_found.constFind(pageID); found != m_found.constEnd())
        return openSheetFor(pageID, key, *found, ticket);

    const auto info = m_library.snapshot().pagesByID.constFind(pageID);
    if (info == m_library.snapshot().pagesByID.constEnd())
        return settledVoid();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    OffThread::run(
        this,
        [root = m_library.store().root(), url = info.value().url, created = info.value().created,
         now = m_clock.now()]() -> std::optional<QList<DetectedDate>> {
            try {
                // The worker builds its own LibraryStore from the root instead of using the
                // session's store from another thread.
                return chipDates(LibraryStore(root).readPage(url).body, created, now);
            } catch (const VeltError &error) {
                qCWarning(lcAI).noquote() << "A page's dates were not read:" << error.sentence() << error.details();
                return std::nullopt;
            }
        },
        [this, pageID, key, ticket, promise](std::optional<QList<DetectedDate>> dates) {
            if (!dates || !m_clickRequest.isLatest(ticket) || !isOpen(pageID)) {
                promise->finish();
                return;
            }
            m_found.insert(pageID, *dates);
            Q_EMIT foundChanged();
            openSheetFor(pageID, key, *dates, ticket).then([promise] { promise->finish(); });
        });
    return promise->future();
}

QFuture<void> CalendarController::openSheetFor(const QString &pageID, const QString &key,
                                               const QList<DetectedDate> &dates, LatestRequest::Ticket ticket)
{
    const auto date = std::find_if(dates.begin(), dates.end(), [&](const DetectedDate &d) { return d.id() == key; });
    // The text may have changed since the chip was drawn, so its key may no longer be among the
    // dates; the click then does nothing.
    if (date == dates.end())
        return settledVoid();
    const auto info = m_library.snapshot().pagesByID.constFind(pageID);
    if (info == m_library.snapshot().pagesByID.constEnd())
        return settledVoid();
    const PageInfo page = info.value();
    const QString sectionTitle = sectionTitleOf(page);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    OffThread::run(
        this,
        [root = m_library.store().root(), page, sectionTitle, date = *date] {
            // Stays empty when the page can't be read, so the sheet still opens, with a draft made
            // from the date and titles alone.
            QString body;
            try {
                body = LibraryStore(root).readPage(page.url).body;
            } catch (const VeltError &error) {
                qCWarning(lcAI).noquote() << "A page was not read for its event:" << error.sentence()
                                          << error.details();
            }
            return draftFor(date, page, sectionTitle, body);
        },
        [this, pageID, key, ticket, promise](EventDraft draft) {
            // Being in the records isn't enough: an event since removed from the calendar isn't
            // live, so its chip opens the sheet again instead of reporting it as added.
            OffThread::then(this, liveKeys(pageID, {key}), [this, pageID, key, ticket, promise, draft](QSet<QString> live) {
                if (m_clickRequest.isLatest(ticket) && isOpen(pageID)) {
                    if (live.contains(key)) {
                        m_messages.setStatusMessage(QStringLiteral("Already in your calendar."));
                    } else {
                        OffThread::then(this, store(), [this, pageID, key, ticket, draft](CalendarStore *calendar) {
                            if (m_clickRequest.isLatest(ticket) && isOpen(pageID))
                                setEditing(CalendarEditing{pageID, key, draft, calendar->defaultCalendarName(), {}});
                        }).then([promise] { promise->finish(); });
                        // Leaves the finishing to the continuation above. Falling through would
                        // finish the promise before the store has answered and the sheet is set.
                        return;
                    }
                }
                promise->finish();
            });
        });
    return promise->future();
}

QString CalendarController::sectionTitleOf(const PageInfo &page) const
{
    const auto section = m_library.snapshot().sectionsByID.constFind(page.sectionID);
    return section != m_library.snapshot().sectionsByID.constEnd() ? section->title : page.title;
}

// Does on the calling thread what openSheetFor does on a worker, but only builds the draft: it
// doesn't ask whether the event was already added.
std::optional<EventDraft> CalendarController::prefill(const DetectedDate &date, const QString &pageID) const
{
    const auto info = m_library.snapshot().pagesByID.constFind(pageID);
    if (info == m_library.snapshot().pagesByID.constEnd())
        return std::nullopt;
    const PageInfo page = info.value();
    const QString sectionTitle = sectionTitleOf(page);
    QString body;
    try {
        body = m_library.store().readPage(page.url).body;
    } catch (const VeltError &error) {
        qCWarning(lcAI).noquote() << "A page was not read for its event:" << error.sentence() << error.details();
    }
    return draftFor(date, page, sectionTitle, body);
}

void CalendarController::record(const QString &pageID, const QString &key, const QString &eventID)
{
    withRecords([this, pageID, key, eventID] {
        // Entered in memory first, so the next liveKeys sees the event without waiting for the
        // disk. Adding the same date again replaces the earlier event's identifier.
        m_records->entries.insert(pageID + QLatin1Char('|') + key, eventID);
        // The worker gets a copy of all the records, so further adds can't change them during the
        // write. Since each copy also holds the earlier entries, the last save in the queue leaves
        // the file complete.
        OffThread::run(
            this,
            [snapshot = *m_records, file = recordsFile(), root = m_library.store().root(), when = m_clock.now(),
             stamp = m_library.offThreadWriteRecorder()] {
                bool written = false;
                try {
                    if (const auto aside = CalendarRecords::save(snapshot, file, root, when))
                        qCWarning(lcAI).noquote() << "The calendar's records could not be read and were set aside as"
                                                  << *aside;
                    written = true;
                } catch (const VeltError &error) {
                    qCWarning(lcAI).noquote() << "The calendar's records were not written:" << error.sentence()
                                              << error.details();
                } catch (const std::exception &error) {
                    qCWarning(lcAI).noquote() << "The calendar's records were not written:" << error.what();
                }
                // Both paths are stamped even after a failure, because a save may have moved the
                // old file aside, and so changed the folder, before its write failed.
                stamp(file);
                stamp(QFileInfo(file).absolutePath());
                return written;
            },
            [this](bool written) {
                // The file now holds what this run wrote; until then each save looks at it again.
                if (written && m_records)
                    m_records->unreadable = false;
            },
            m_writer);
    });
}

void CalendarController::failed(quint64 generation, const QString &sentence)
{
    // A matching number means that the sheet the add came from is still open, and it stays open
    // with the sentence in it. If another sheet has been opened since, the sentence goes to the
    // status line and that sheet is left alone.
    if (m_editing && generation == m_editingGeneration) {
        CalendarEditing shown = *m_editing;
        shown.error = sentence;
        m_editing = shown;
        Q_EMIT editingChanged();
        return;
    }
    m_messages.setStatusMessage(sentence);
}

QFuture<void> CalendarController::confirm(const EventDraft &draft)
{
    if (!m_editing)
        return settledVoid();
    // The sheet may be closed or replaced while the calendar is asked for access and saves, so the
    // page, key and generation are copied now and used to the end.
    const CalendarEditing editing = *m_editing;
    const quint64 generation = m_editingGeneration;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto finish = [promise] { promise->finish(); };
    OffThread::then(this, store(), [this, draft, editing, generation, promise](CalendarStore *calendar) {
        OffThread::then(this, calendar->requestEventAccess(), [this, calendar, draft, editing, generation, promise](bool allowed) {
            if (!allowed) {
                failed(generation, CalendarError::noAccessSentence());
                promise->finish();
                return;
            }
            OffThread::then(this, calendar->save(draft), [this, calendar, editing, generation](QString eventID) {
                // Comes before pushMarks, so that the refreshed chip counts as added. The order
                // holds even if the records are still being read, because both calls pass through
                // withRecords, which keeps their order.
                record(editing.pageID, editing.key, eventID);
                // Closes only the sheet this add began from; one opened in the meantime has
                // another number and stays.
                if (m_editing && generation == m_editingGeneration)
                    setEditing(std::nullopt);
                m_messages.setStatusMessage(QStringLiteral("Added to ") +
                                            calendar->defaultCalendarName().value_or(QStringLiteral("your calendar")) +
                                            QLatin1Char('.'));
                pushMarks();
            }).then([promise] { promise->finish(); })
              .onFailed([this, generation, promise](const std::exception &error) {
                  // A VeltError carries a sentence worded for display; any other exception has
                  // only its what() text, read as UTF-8.
                  const auto *known = dynamic_cast<const VeltError *>(&error);
                  failed(generation, known ? known->sentence() : QString::fromUtf8(error.what()));
                  promise->finish();
              });
        });
    }).onCanceled(finish);
    return promise->future();
}
