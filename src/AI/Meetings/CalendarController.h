#pragma once

#include "Calendar/CalendarEvent.h"
#include "Calendar/DetectedDate.h"
#include "Platform/LatestRequest.h"
#include "Platform/SharedResult.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>

class CalendarStore;
class Clock;
class EditorSession;
class LibrarySession;
class Messages;
struct PageInfo;

// The event being added from a chip: which page and chip it came from, the prefilled draft, the calendar it
// will go to and the sentence of a failed add.
// Thread: a value; any thread. Failure: none.
struct CalendarEditing {
    QString pageID;
    QString key;
    EventDraft draft;
    std::optional<QString> calendarName;
    std::optional<QString> error;

    // The sheet shown for it is known by this: its page and chip.
    QString id() const { return pageID + QLatin1Char('|') + key; }
    bool operator==(const CalendarEditing &) const = default;
};

// "calendar-events.json": which event was added for which date of which page ("<page id>|<date key>" to the
// event's identifier). One that can't be decoded is set aside before anything is written over it; one that
// is a folder, or a link that leads out of the library, counts as empty and is never written through.
// Thread: any; plain functions over the file. Failure: `save` throws the write's failure (FileError,
// SafeWrite::Failure); `load` never fails.
struct CalendarRecords {
    QMap<QString, QString> entries;
    // The file held something that isn't an object of strings; the first save moves it aside.
    bool unreadable = false;
    // The file may not be written: a folder, or a link out of the library.
    bool blocked = false;

    static QString fileIn(const QString &dataFolder);
    static CalendarRecords load(const QString &file, const QString &libraryRoot);
    // Where an unreadable file goes, stamped with the moment in UTC: "calendar-events.json.unreadable-20250301T090000Z".
    static QString asideName(const QString &file, const QDateTime &when);
    // Writes the entries whole. Answers the path the unreadable file was moved to, when it was.
    static std::optional<QString> save(const CalendarRecords &records, const QString &file,
                                       const QString &libraryRoot, const QDateTime &when);
};

// The dates written in the open page as chips, and a chip as a calendar event: it finds the page's dates that
// deserve a chip and sends them to the editor, each marked as added or not; a click prepares an event draft
// for the sheet, or says the event is already there; the sheet's confirmation saves the event, records it in
// the data folder and refreshes the chips. It owns the application's one calendar store, made on first use.
// Detection and page reads run on the work pool and land only for the latest request while the same page is
// open, so the window never waits on a page or on the calendar.
// Thread: main thread only. Failure: none thrown; a failed add is the sheet's sentence while the sheet is open
// and the status line's once it is not, and a records file that can't be written logs one line in "velt.ai".
class CalendarController : public QObject {
    Q_OBJECT
public:
    // Makes the store, with `owner` as its parent; called once, on first use.
    using StoreMaker = std::function<QFuture<CalendarStore *>(QObject *owner)>;

    CalendarController(LibrarySession &library, EditorSession &editor, Messages &messages, Clock &clock,
                       StoreMaker makeStore, QObject *parent = nullptr);
    ~CalendarController() override;

    // The store, once made; the future is fulfilled on the main thread.
    QFuture<CalendarStore *> store();
    // Before the store's first use: what makes it instead (tests give a fake calendar).
    void setStoreMaker(StoreMaker makeStore) { m_makeStore = std::move(makeStore); }

    const std::optional<CalendarEditing> &editing() const { return m_editing; }
    // Cancelling or dismissing the sheet sets none.
    void setEditing(const std::optional<CalendarEditing> &editing);
    const QHash<QString, QList<DetectedDate>> &found() const { return m_found; }

    // Finds the open page's chip-worthy dates (again only when its text or creation changed) and sends the
    // marks. Finished when the marks were sent or the request was dropped.
    QFuture<void> pushMarks();
    // The chip with this key was clicked in the open page. Finished when the sheet or the status line has it.
    QFuture<void> chipClicked(const QString &key);
    // Saves the sheet's draft for the event being edited. Finished when saved and recorded, or failed.
    QFuture<void> confirm(const EventDraft &draft);

    // The draft a date of a page gives: its file read now (on the calling thread); none for a page unknown.
    std::optional<EventDraft> prefill(const DetectedDate &date, const QString &pageID) const;
    // The same from what was read of the page: its body (empty when it couldn't be read).
    static EventDraft draftFor(const DetectedDate &date, const PageInfo &page, const QString &sectionTitle,
                               const QString &body);
    // Names and addresses near a line of the body, at most ten, in the order found.
    static QStringList attendees(const QString &line, const QString &body);
    // The words around a date that name what it is for, at most six.
    static QString topic(const DetectedDate &date);

    static bool worthAChip(const DetectedDate &date);
    // The chip-worthy dates of a text, read no further than the detection limit, outside its dateless parts
    // (transcripts, links, a meeting note's own date).
    static QList<DetectedDate> chipDates(const QString &text, const QDateTime &created, const QDateTime &now);

Q_SIGNALS:
    void editingChanged();
    void foundChanged();

private:
    // Calls `then` with the records once they are read (at once when they are).
    void withRecords(std::function<void()> then);
    // The keys of the page whose recorded events are still in the calendar, all asked at once.
    QFuture<QSet<QString>> liveKeys(const QString &pageID, const QStringList &keys);
    QFuture<void> sendMarks(const QString &pageID, const QList<DetectedDate> &dates, LatestRequest::Ticket ticket);
    QFuture<void> openSheetFor(const QString &pageID, const QString &key, const QList<DetectedDate> &dates,
                               LatestRequest::Ticket ticket);
    bool isOpen(const QString &pageID) const;
    // The title of the page's section; the page's own when the library knows no such section.
    QString sectionTitleOf(const PageInfo &page) const;
    void record(const QString &pageID, const QString &key, const QString &eventID);
    void failed(quint64 generation, const QString &sentence);
    QString recordsFile() const;

    LibrarySession &m_library;
    EditorSession &m_editor;
    Messages &m_messages;
    Clock &m_clock;
    StoreMaker m_makeStore;
    bool m_storeAsked = false;
    SharedResult<CalendarStore *> m_store;

    std::optional<CalendarEditing> m_editing;
    // Moves on with each sheet opened or closed, so that an add finishing later knows whether its sheet is open.
    quint64 m_editingGeneration = 0;
    QHash<QString, QList<DetectedDate>> m_found;
    QHash<QString, size_t> m_detectedFor;
    LatestRequest m_marksRequest;
    // The calendar's look-up of a page's recorded events while it is under way, and everyone waiting for it.
    struct Lookup {
        QString pageID;
        QHash<QString, QString> recorded; // date key → event id
        QList<std::shared_ptr<QPromise<QSet<QString>>>> waiting;
    };
    std::shared_ptr<Lookup> m_lookup;
    LatestRequest m_clickRequest;

    std::optional<CalendarRecords> m_records;
    bool m_readingRecords = false;
    QList<std::function<void()>> m_waitingForRecords;
    // One writer, so that the saves of the records land in order.
    QThreadPool m_writer;
};
