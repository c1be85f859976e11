/*
 * Keeps the calendar as one iCalendar file, which saves and reads parse anew in jobs on a
 * one-thread queue, so no parsed calendar outlives its job. A save goes from readFile, through
 * setAside or newCalendar where needed, to ICalMapping::veventFor, and then writes the whole text
 * back; look-ups and event reads leave the file as it is. Beside the queue, watch and noteChange
 * follow the file and turn bursts of watcher signals into one changed(). The jobs capture copies
 * of the path and their arguments, so they share the file with each other but none of the store's
 * fields.
 */
#include "Calendar/ICSCalendarStore.h"

#include "Calendar/CalendarLog.h"
#include "Calendar/ICalMapping.h"
#include "Platform/FileOps.h"
#include "Platform/OffThread.h"
#include "Storage/SafeWrite.h"

#include <libical/ical.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// What the file holds: nothing yet, a calendar, or something no calendar can be read from.
struct Contents {
    enum class State { missing, readable, unreadable } state = State::missing;
    ICalMapping::Component calendar;
    QString problem; // for the log, when unreadable
};

Contents readFile(const QString &url)
{
    Contents contents;
    QFile file(url);
    if (!file.exists())
        return contents;
    // Set ahead of the checks, so that the early returns below report unreadable unless they say
    // otherwise.
    contents.state = Contents::State::unreadable;
    if (!file.open(QIODevice::ReadOnly)) {
        contents.problem = QStringLiteral("open %1: %2").arg(url, file.errorString());
        return contents;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        contents.problem = QStringLiteral("read %1: %2").arg(url, file.errorString());
        return contents;
    }
    // A blank file counts as missing: a save then starts a new calendar in its place and sets
    // nothing aside.
    if (data.trimmed().isEmpty()) {
        contents.state = Contents::State::missing;
        return contents;
    }
    contents.calendar.reset(icalparser_parse_string(data.constData()));
    if (!contents.calendar || icalcomponent_isa(contents.calendar.get()) != ICAL_VCALENDAR_COMPONENT) {
        // eventExists and events test this pointer for null, so a component that isn't a calendar
        // must not stay in it.
        contents.calendar.reset();
        contents.problem = QStringLiteral("%1 holds no iCalendar calendar").arg(url);
        return contents;
    }
    contents.state = Contents::State::readable;
    return contents;
}

ICalMapping::Component newCalendar()
{
    ICalMapping::Component calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Velt//Velt Calendar//EN"));
    icalproperty *name = icalproperty_new_x(ICSCalendarStore::calendarName().toUtf8().constData());
    icalproperty_set_x_name(name, "X-WR-CALNAME");
    icalcomponent_add_property(calendar.get(), name);
    return calendar;
}

// Compares by TZID, so that a second event in the same zone doesn't add the zone's definition
// again.
bool holdsZone(icalcomponent *calendar, const char *tzid)
{
    for (icalcomponent *zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty *id = icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
        if (id && qstrcmp(icalproperty_get_tzid(id), tzid) == 0)
            return true;
    }
    return false;
}

// Moves an unreadable file out of the way under a name of its own; throws when it can't, so nothing is
// written over it.
void setAside(const QString &url, const QDateTime &now, const QString &problem)
{
    // The stamp is in UTC: 09:00 on 10 March 2025 at UTC+1 gives the ending
    // ".unreadable-20250310T080000Z".
    const QString aside = url + QStringLiteral(".unreadable-") + now.toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
    const int error = FileOps::moveNoReplace(url, aside);
    if (error != 0)
        throw VeltError(QStringLiteral("Velt couldn't set aside the calendar file it can't read: %1.")
                            .arg(errnoReason(error)),
                        errnoDetails("rename", url, error) + QStringLiteral(" (%1)").arg(problem));
    qCWarning(lcCalendar) << "set aside an unreadable calendar file as" << aside << ":" << problem;
}

} // namespace

ICSCalendarStore::ICSCalendarStore(Clock &clock, QString folder, QObject *parent)
    : CalendarStore(parent), m_clock(clock), m_folder(std::move(folder)),
      m_url(QDir(m_folder).filePath(QStringLiteral("calendar.ics")))
{
    // One thread keeps the jobs in order. Two saves side by side could both read the same file,
    // and the one that wrote last would drop the other's event.
    m_queue.setMaxThreadCount(1);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ICSCalendarStore::noteChange);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ICSCalendarStore::noteChange);
    watch();
    // The baseline for noteChange, which announces only what differs from it.
    m_seen = FileStamp::of(m_url);
}

ICSCalendarStore::~ICSCalendarStore()
{
    // Lets a save that is already queued reach the disk before the store goes.
    m_queue.waitForDone();
}

void ICSCalendarStore::watch()
{
    if (const int error = FileOps::makePath(m_folder); error != 0) {
        qCWarning(lcCalendar) << "can't watch the calendar file:" << errnoDetails("mkdir", m_folder, error);
        return;
    }
    // The folder is watched as well because a file that doesn't exist yet can't be; its creation
    // then arrives as a change of the folder. The checks make repeated calls harmless, as
    // noteChange calls this for each signal.
    if (!m_watcher.directories().contains(m_folder))
        m_watcher.addPath(m_folder);
    if (QFile::exists(m_url) && !m_watcher.files().contains(m_url))
        m_watcher.addPath(m_url);
}

void ICSCalendarStore::noteChange()
{
    // A replaced file is a new file: watch it again.
    watch();
    const std::optional<FileStamp> now = FileStamp::of(m_url);
    // The folder also signals for its other files, and one replacement can signal more than once;
    // an unchanged stamp ends those here.
    if (now == m_seen)
        return;
    m_seen = now;
    // A pending announcement is neither doubled nor put off: changes at 0 s, 0.3 s and 0.9 s give
    // one signal, at 1 s.
    if (!m_announce.isPending())
        m_announce = m_clock.schedule(1s, this, [this] { emit changed(); });
}

QFuture<bool> ICSCalendarStore::requestEventAccess()
{
    return OffThread::run(
        this,
        [folder = m_folder, url = m_url] {
            // Replacing the file by a rename needs write permission on the folder, whatever the
            // file's own permissions are.
            if (FileOps::makePath(folder) != 0 || FileOps::calls().access(QFile::encodeName(folder), W_OK) != 0)
                return false;
            return !QFile::exists(url) || FileOps::calls().access(QFile::encodeName(url), R_OK | W_OK) == 0;
        },
        [](bool usable) { return usable; }, m_queue);
}

QFuture<QString> ICSCalendarStore::save(const EventDraft &draft)
{
    // The time is read here, on the caller's thread, so the job doesn't touch the clock.
    return OffThread::run(
        this,
        [url = m_url, draft, now = m_clock.now()] {
            Contents contents = readFile(url);
            if (contents.state == Contents::State::unreadable)
                setAside(url, now, contents.problem);
            // Holds for a missing file and for one just set aside; both go on with an empty
            // calendar.
            if (contents.state != Contents::State::readable)
                contents.calendar = newCalendar();
            const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            icaltimezone *zone = nullptr;
            icalcomponent *vevent = ICalMapping::veventFor(draft, uid, &zone);
            // The zone's component belongs to libical's table. The calendar frees what is added to
            // it, so it gets a clone.
            if (zone && !holdsZone(contents.calendar.get(), icaltimezone_get_tzid(zone)))
                icalcomponent_add_component(contents.calendar.get(),
                                            icalcomponent_new_clone(icaltimezone_get_component(zone)));
            // From here the calendar owns the event and frees it with itself.
            icalcomponent_add_component(contents.calendar.get(), vevent);
            // The "_r" form returns memory that the caller must free, hence the copy into `data`
            // first.
            char *text = icalcomponent_as_ical_string_r(contents.calendar.get());
            const QByteArray data(text);
            free(text);
            // Comes before the return, so a write that throws yields no identifier.
            SafeWrite::write(data, url);
            return uid;
        },
        [](QString id) { return id; }, m_queue);
}

QFuture<bool> ICSCalendarStore::eventExists(const QString &id)
{
    return OffThread::run(
        this,
        [url = m_url, id] {
            const Contents contents = readFile(url);
            if (contents.state == Contents::State::unreadable) {
                qCWarning(lcCalendar) << "can't look for an event:" << contents.problem;
                // False would report the event as gone merely because the file couldn't be read.
                return true;
            }
            return contents.calendar && ICalMapping::holdsEvent(contents.calendar.get(), id);
        },
        [](bool exists) { return exists; }, m_queue);
}

QFuture<QList<CalendarEvent>> ICSCalendarStore::events(const QDateTime &from, const QDateTime &to)
{
    return OffThread::run(
        this,
        [url = m_url, from, to] {
            const Contents contents = readFile(url);
            if (contents.state == Contents::State::unreadable)
                qCWarning(lcCalendar) << "can't read the calendar's events:" << contents.problem;
            // Null for a missing file as well as for an unreadable one.
            if (!contents.calendar)
                return QList<CalendarEvent>();
            return ICalMapping::eventsIn(contents.calendar.get(), from, to);
        },
        [](QList<CalendarEvent> events) { return events; }, m_queue);
}
