/*
 * Reads and writes the desktop's calendars through Evolution Data Server's blocking calls, which
 * run one after another on a thread of their own. The public methods that need the service hand
 * their work to `call`, which queues it for the Worker with a time limit and brings the outcome
 * back to the store's thread. The Worker keeps the registry and one connection per calendar, made
 * on first use and dropped after a failed call so that the next one connects afresh. Views on
 * those connections report changes, which the store gathers into one `changed` signal. The default
 * calendar's name is shared between the two threads under a mutex.
 */
#include "Calendar/EDSCalendarStore.h"

#include "Calendar/CalendarError.h"
#include "Calendar/CalendarLog.h"
#include "Calendar/ICalMapping.h"
#include "Platform/OffThread.h"

#pragma push_macro("signals")
#undef signals
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#include <libical/ical.h>
#pragma pop_macro("signals")

#include <QHash>
#include <QSet>
#include <QUuid>

namespace {

using namespace std::chrono_literals;

// Views follow the day around now and are made afresh once they are this old.
constexpr qint64 kViewSpan = 12 * 3600;

QString utf8Text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// Gives "call: domain code: message" for logs and error details, or the call's name alone when it
// failed without setting an error.
QString detailsOf(const char *call, const GError *error)
{
    return error ? QStringLiteral("%1: %2 %3: %4")
                       .arg(QLatin1String(call), utf8Text(g_quark_to_string(error->domain)))
                       .arg(error->code)
                       .arg(utf8Text(error->message))
                 : QLatin1String(call);
}

struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

template <typename T>
struct Unref {
    void operator()(T *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
// Takes over the one reference it is given and adds none, so only a pointer whose reference
// belongs to the caller may go in.
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

// The UTC form that `make-time` takes in a query: 0 gives "19700101T000000Z".
QByteArray isoStamp(qint64 seconds)
{
    gchar *iso = isodate_from_time_t(seconds);
    const QByteArray stamp(iso);
    g_free(iso);
    return stamp;
}

// The message is searched as well, so a missing event reported under another domain or code is
// still recognised. No error at all gives false.
bool isNotFound(const GError *error)
{
    return g_error_matches(error, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND)
           || (error && QByteArray(error->message).contains("not found"));
}

} // namespace

// Everything of the service's: the registry, one client per calendar and its view. Lives on the calendar
// thread and is used only there.
class EDSCalendarStore::Worker : public QObject {
public:
    // One connected calendar. `forget` must run before an entry is destroyed, because its signal
    // handlers hold a bare pointer to the Worker.
    struct Client {
        Ref<ECalClient> client;
        Ref<ECalClientView> view;
        // When the view was made, in seconds since the epoch: the middle of the span it covers,
        // not its start.
        qint64 viewFrom = 0;
        // The calendar's own address for its user ("cal-email-address").
        QString ownAddress;
        // 0 means not connected; GLib's handler ids are greater than 0.
        gulong diedHandler = 0;
    };

    Clock *clock = nullptr;                    // the store's, for the day the views follow
    std::function<void()> touched;             // posts a change to the store
    // It runs on the calendar thread and gets nullopt when the registry has no default calendar.
    std::function<void(std::optional<QString>)> named; // hands the default calendar's name over

    ~Worker() override
    {
        // Handlers are cut first, since a client or view that something else still holds would
        // outlive the Worker and call into it.
        for (auto &[uid, entry] : m_clients)
            forget(*entry);
    }

    // Counts calendars that are switched off too, although `events` reads only enabled ones. A
    // registry that can't be reached gives false.
    bool present(GCancellable *cancellable)
    {
        if (!registry(cancellable))
            return false;
        GList *sources = e_source_registry_list_sources(m_registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        const bool any = sources != nullptr;
        g_list_free_full(sources, g_object_unref);
        tellName();
        return any;
    }

    // Returns "calendar uid/event uid", the form `exists` takes apart, and throws when there is no
    // usable default calendar or the service refuses the event.
    QString save(const EventDraft &draft, GCancellable *cancellable)
    {
        if (!registry(cancellable))
            throw CalendarError::noAccess(QStringLiteral("calendar"), QStringLiteral("no calendar registry"));
        tellName();
        Ref<ESource> source(e_source_registry_ref_default_calendar(m_registry.get()));
        if (!source)
            throw CalendarError::noCalendar(QStringLiteral("the registry names no default calendar"));
        const QString sourceUID = utf8Text(e_source_get_uid(source.get()));
        if (!e_source_get_enabled(source.get()))
            throw CalendarError::noCalendar(QStringLiteral("default calendar %1 is off").arg(sourceUID));
        Client &entry = client(source.get(), cancellable);
        if (e_client_is_readonly(E_CLIENT(entry.client.get())))
            throw CalendarError::noCalendar(QStringLiteral("default calendar %1 is read-only").arg(sourceUID));
        icaltimezone *zone = nullptr;
        icalcomponent *vevent = ICalMapping::veventFor(draft, QUuid::createUuid().toString(QUuid::WithoutBraces), &zone);
        GError *raw = nullptr;
        // The calendar has to know the zone before it gets an event that names it. `zone` only
        // tells whether one is needed; the definition sent is the built-in one for the draft's
        // zone id, and without such a definition the event goes out alone.
        if (zone) {
            ICalTimezone *written = i_cal_timezone_get_builtin_timezone(draft.timeZone.id().constData());
            if (written && !e_cal_client_add_timezone_sync(entry.client.get(), written, cancellable, &raw))
                refused(sourceUID, "e_cal_client_add_timezone_sync", raw);
        }
        // The event passes from plain libical to its GLib wrapper as text. The wrapper parses a
        // copy of its own, so both the component and the string are freed here.
        char *ical = icalcomponent_as_ical_string_r(vevent);
        icalcomponent_free(vevent);
        Ref<ICalComponent> component(i_cal_component_new_from_string(ical));
        free(ical);
        gchar *uid = nullptr;
        if (!e_cal_client_create_object_sync(entry.client.get(), component.get(), E_CAL_OPERATION_FLAG_NONE, &uid,
                                             cancellable, &raw))
            refused(sourceUID, "e_cal_client_create_object_sync", raw);
        // A calendar may store the event under a uid of its own choosing, so the id uses the one
        // it returned, not the one generated above.
        const QString id = sourceUID + '/' + utf8Text(uid);
        g_free(uid);
        return id;
    }

    // Answers false only when the id is malformed, its calendar is gone or the service says the
    // event isn't found. Any other failure counts as there, so an outage doesn't make a saved
    // event look deleted.
    bool exists(const QString &id, GCancellable *cancellable)
    {
        // The first "/" splits the id: "abc/123" is event "123" in calendar "abc". Without a
        // slash, or with nothing before it, no calendar is named.
        const qsizetype slash = id.indexOf('/');
        if (slash <= 0)
            return false;
        if (!registry(cancellable))
            return true;
        Ref<ESource> source(e_source_registry_ref_source(m_registry.get(), id.left(slash).toUtf8().constData()));
        if (!source)
            return false;
        try {
            Client &entry = client(source.get(), cancellable);
            ICalComponent *found = nullptr;
            GError *raw = nullptr;
            if (e_cal_client_get_object_sync(entry.client.get(), id.mid(slash + 1).toUtf8().constData(), nullptr,
                                             &found, cancellable, &raw)) {
                g_object_unref(found);
                return true;
            }
            const Error error(raw);
            if (isNotFound(error.get()))
                return false;
            qCWarning(lcCalendar) << "can't look for an event, so it counts as there:"
                                  << detailsOf("e_cal_client_get_object_sync", error.get());
            // This destroys `entry`, so nothing may use it from here on.
            drop(id.left(slash));
        } catch (const VeltError &error) {
            qCWarning(lcCalendar) << "can't look for an event, so it counts as there:" << error.details();
        }
        return true;
    }

    // Without a registry the list is empty, not an error, and a calendar that fails is left out
    // while the others still count.
    QList<CalendarEvent> events(const QDateTime &from, const QDateTime &to, GCancellable *cancellable)
    {
        QList<CalendarEvent> found;
        if (!registry(cancellable))
            return found;
        tellName();
        GList *sources = e_source_registry_list_enabled(m_registry.get(), E_SOURCE_EXTENSION_CALENDAR);
        // The time limit covers all calendars together. Once it runs out, the rest are skipped and
        // the list holds what was read until then.
        for (GList *item = sources; item && !g_cancellable_is_cancelled(cancellable); item = item->next) {
            ESource *source = E_SOURCE(item->data);
            try {
                Client &entry = client(source, cancellable);
                const QString sourceUID = utf8Text(e_source_get_uid(source));
                found += read(entry, sourceUID, from, to, cancellable);
            } catch (const VeltError &error) {
                qCWarning(lcCalendar) << "left out a calendar it can't read:" << error.details();
            }
        }
        g_list_free_full(sources, g_object_unref);
        return found;
    }

private:
    // The service's own expansion of rules can't be cancelled once under way, so the events of the window are
    // fetched (which can) and their occurrences walked here. A day's margin each side: the service indexes a zoned
    // event loosely; its true times decide.
    QList<CalendarEvent> read(Client &entry, const QString &sourceUID, const QDateTime &from, const QDateTime &to,
                              GCancellable *cancellable)
    {
        // A window from 5 March 09:00 to 10:00 asks for 4 March 09:00 to 6 March 10:00; the
        // unwidened times go to `eventsIn` below.
        const QByteArray query = "(occur-in-time-range? (make-time \"" + isoStamp(from.addDays(-1).toSecsSinceEpoch())
                                 + "\") (make-time \"" + isoStamp(to.addDays(1).toSecsSinceEpoch()) + "\"))";
        GSList *components = nullptr;
        GError *raw = nullptr;
        if (!e_cal_client_get_object_list_sync(entry.client.get(), query.constData(), &components, cancellable,
                                               &raw)) {
            const Error error(raw);
            // `entry` is gone after this; only the error and the caller's copy of the uid are used
            // for the throw.
            drop(sourceUID);
            throw CalendarError::noAccess(QStringLiteral("calendar"),
                                          detailsOf("e_cal_client_get_object_list_sync", error.get()));
        }
        // Events and zone definitions go into one VCALENDAR, because a TZID refers to a VTIMEZONE
        // in the same calendar.
        ICalMapping::Component calendar(icalcomponent_new_vcalendar());
        QSet<QByteArray> zones;
        for (GSList *item = components; item; item = item->next) {
            auto *native = static_cast<icalcomponent *>(i_cal_object_get_native(I_CAL_OBJECT(item->data)));
            // Adding a component hands over its ownership, and the native one still belongs to the
            // service's object, so a copy is added.
            icalcomponent *copy = icalcomponent_new_clone(native);
            // Every property is looked at, since a start, an end and an excluded date can each
            // name a different zone. The set keeps a shared zone from being fetched twice.
            for (icalproperty *property = icalcomponent_get_first_property(copy, ICAL_ANY_PROPERTY); property;
                 property = icalcomponent_get_next_property(copy, ICAL_ANY_PROPERTY))
                if (icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER))
                    zones.insert(QByteArray(icalparameter_get_tzid(tzid)));
            icalcomponent_add_component(calendar.get(), copy);
        }
        g_slist_free_full(components, g_object_unref);
        // Zones the calendar defines itself (an invitation's "W. Europe Standard Time") come from the service.
        for (const QByteArray &tzid : std::as_const(zones)) {
            // A TZID may be libical's own prefixed form or a plain name such as "Europe/Berlin".
            // Either way libical has the zone built in and no definition is fetched.
            if (icaltimezone_get_builtin_timezone_from_tzid(tzid.constData())
                || icaltimezone_get_builtin_timezone(tzid.constData()))
                continue;
            ICalTimezone *zone = nullptr;
            // A zone that can't be fetched is passed over without an error; its events stay in the
            // calendar and are still read.
            if (!e_cal_client_get_timezone_sync(entry.client.get(), tzid.constData(), &zone, cancellable, nullptr)
                || !zone)
                continue;
            Ref<ICalComponent> definition(i_cal_timezone_get_component(zone));
            if (definition)
                icalcomponent_add_component(calendar.get(), icalcomponent_new_clone(static_cast<icalcomponent *>(
                                                                i_cal_object_get_native(I_CAL_OBJECT(definition.get())))));
        }
        // The prefix has the same form as the start of the ids `save` returns.
        return ICalMapping::eventsIn(calendar.get(), from, to, sourceUID + '/', myAddresses(entry));
    }

    // Connects on first use and keeps the registry. A failure is logged and gives null but isn't
    // remembered, so the next call tries again.
    ESourceRegistry *registry(GCancellable *cancellable)
    {
        if (m_registry)
            return m_registry.get();
        GError *raw = nullptr;
        m_registry.reset(e_source_registry_new_sync(cancellable, &raw));
        const Error error(raw);
        if (!m_registry)
            qCWarning(lcCalendar) << "no calendar service:" << detailsOf("e_source_registry_new_sync", error.get());
        return m_registry.get();
    }

    // Needs `m_registry` to be set, so callers go through `registry` first. Running it with each
    // of their calls picks up a change of default calendar.
    void tellName()
    {
        Ref<ESource> source(e_source_registry_ref_default_calendar(m_registry.get()));
        named(source ? std::optional<QString>(utf8Text(e_source_get_display_name(source.get()))) : std::nullopt);
    }

    // Addresses are trimmed and in lower case, so whatever is compared with them must be
    // lower-cased too. Duplicates between the calendar and the mail identities fall together in
    // the set.
    QSet<QString> myAddresses(const Client &entry) const
    {
        QSet<QString> mine;
        if (!entry.ownAddress.isEmpty())
            mine.insert(entry.ownAddress);
        GList *identities = e_source_registry_list_sources(m_registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY);
        for (GList *item = identities; item; item = item->next) {
            auto *identity = static_cast<ESourceMailIdentity *>(
                e_source_get_extension(E_SOURCE(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            const QString address = utf8Text(e_source_mail_identity_get_address(identity)).trimmed().toLower();
            if (!address.isEmpty())
                mine.insert(address);
        }
        g_list_free_full(identities, g_object_unref);
        return mine;
    }

    // Takes ownership of `raw`, which must not be null, and drops the client, so the caller's
    // `Client` reference ends here.
    [[noreturn]] void refused(const QString &sourceUID, const char *call, GError *raw)
    {
        const Error error(raw);
        drop(sourceUID);
        // A cancelled call ran out of time or the store is closing, so it is reported as no
        // access; other errors show the user the service's own message.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            throw CalendarError::noAccess(QStringLiteral("calendar"), detailsOf(call, error.get()));
        throw VeltError(QStringLiteral("Your calendar didn't take the event: %1.").arg(utf8Text(error->message)),
                        detailsOf(call, error.get()));
    }

    // The reference holds until the calendar is dropped, which a failed call or the end of its
    // service can do. Throws when connecting fails, and then nothing is stored, so the next call
    // tries again.
    Client &client(ESource *source, GCancellable *cancellable)
    {
        const QString uid = utf8Text(e_source_get_uid(source));
        auto known = m_clients.find(uid);
        if (known == m_clients.end()) {
            GError *raw = nullptr;
            EClient *connected =
                e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), cancellable, &raw);
            const Error error(raw);
            if (!connected)
                throw CalendarError::noAccess(QStringLiteral("calendar"),
                                              detailsOf("e_cal_client_connect_sync", error.get()) + " " + uid);
            auto entry = std::make_unique<Client>();
            entry->client.reset(E_CAL_CLIENT(connected));
            gchar *address = nullptr;
            // The address is optional: a failure leaves it empty and the calendar is used all the
            // same.
            if (e_client_get_backend_property_sync(connected, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &address,
                                                   cancellable, nullptr))
                entry->ownAddress = utf8Text(address).trimmed().toLower();
            g_free(address);
            entry->diedHandler = g_signal_connect(connected, "backend-died", G_CALLBACK(&Worker::died), this);
            known = m_clients.emplace(uid, std::move(entry)).first;
        }
        Client &entry = *known->second;
        // Views are renewed only here, so it is the calls to a calendar that keep its view up to
        // date.
        follow(entry, cancellable);
        return entry;
    }

    // A view over the day around now tells of changes made anywhere; the first batch it sends is what is
    // already there, which is no change.
    void follow(Client &entry, GCancellable *cancellable)
    {
        const qint64 now = clock->now().toSecsSinceEpoch();
        // A view made at 08:00 covers 20:00 the day before to 20:00 that day. A call at 13:59
        // keeps it and one at 14:00 replaces it, so a view kept here has more than six hours left
        // ahead.
        if (entry.view && now - entry.viewFrom < kViewSpan / 2)
            return;
        // Letting go of the old view first means that a failure below leaves none, and the next
        // call tries again whatever the time.
        entry.view.reset();
        const QByteArray query = "(occur-in-time-range? (make-time \"" + isoStamp(now - kViewSpan)
                                 + "\") (make-time \"" + isoStamp(now + kViewSpan) + "\"))";
        ECalClientView *view = nullptr;
        GError *raw = nullptr;
        if (!e_cal_client_get_view_sync(entry.client.get(), query.constData(), &view, cancellable, &raw)) {
            const Error error(raw);
            qCWarning(lcCalendar) << "changes to a calendar go unnoticed:"
                                  << detailsOf("e_cal_client_get_view_sync", error.get());
            return;
        }
        entry.view.reset(view);
        entry.viewFrom = now;
        g_object_set_data(G_OBJECT(view), "velt-complete", nullptr);
        // The handlers are connected before the start, so neither the end of the first batch nor a
        // change after it is missed.
        g_signal_connect(view, "complete", G_CALLBACK(&Worker::viewComplete), this);
        for (const char *signal : {"objects-added", "objects-modified", "objects-removed"})
            g_signal_connect(view, signal, G_CALLBACK(&Worker::viewChanged), this);
        e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
        e_cal_client_view_start(view, &raw);
        if (raw) {
            const Error error(raw);
            qCWarning(lcCalendar) << "changes to a calendar go unnoticed:"
                                  << detailsOf("e_cal_client_view_start", error.get());
        }
    }

    // The mark sits on the view and not on the Worker, so each new view holds back its own first
    // batch.
    static void viewComplete(ECalClientView *view, const GError *, gpointer)
    {
        g_object_set_data(G_OBJECT(view), "velt-complete", GINT_TO_POINTER(1));
    }

    static void viewChanged(ECalClientView *view, gpointer, gpointer self)
    {
        if (g_object_get_data(G_OBJECT(view), "velt-complete"))
            static_cast<Worker *>(self)->touched();
    }

    // The uid is read before `drop` lets go of the client. `touched` follows because changes may
    // have been missed while the service was going down.
    static void died(EClient *client, gpointer self)
    {
        auto *worker = static_cast<Worker *>(self);
        const QString uid = utf8Text(e_source_get_uid(e_client_get_source(client)));
        qCWarning(lcCalendar) << "the calendar service of" << uid << "ended; the next call connects again";
        worker->drop(uid);
        worker->touched();
    }

    // A uid without a client is ignored, so failure paths needn't check. References from `client`
    // to this calendar are invalid afterwards.
    void drop(const QString &uid)
    {
        auto known = m_clients.find(uid);
        if (known == m_clients.end())
            return;
        forget(*known->second);
        m_clients.erase(known);
    }

    // Nothing here waits for the service, which may be the reason the client is let go: stopping a view would.
    static void forget(Client &entry)
    {
        // Matching by function removes all three connections at once. `viewComplete` may stay, as
        // it touches only the view and never the Worker.
        if (entry.view)
            g_signal_handlers_disconnect_matched(entry.view.get(), G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(&Worker::viewChanged), nullptr);
        if (entry.diedHandler)
            g_signal_handler_disconnect(entry.client.get(), entry.diedHandler);
    }

    Ref<ESourceRegistry> m_registry;
    // Keyed by the source's uid; entries leave through `drop` or with the Worker, in both cases
    // after `forget`.
    std::map<QString, std::unique_ptr<Client>> m_clients;
};

// One call under way, kept on the store's thread. It owns a reference to the cancellable, and the
// queued work holds another.
struct EDSCalendarStore::Pending {
    GCancellable *cancellable;
    ScheduledCall limit;
    ~Pending() { g_object_unref(cancellable); }
};

EDSCalendarStore::EDSCalendarStore(Clock &clock, QObject *parent)
    : CalendarStore(parent), m_clock(clock), m_worker(new Worker)
{
    m_thread.setObjectName(QStringLiteral("calendar"));
    // The Worker's callbacks are all set before its thread starts, so it never meets an empty one.
    m_worker->clock = &m_clock;
    // The Worker calls this on the calendar thread, while `noteChange` and its timer belong to the
    // store's, hence the post.
    m_worker->touched = [lifeline = OffThread::Lifeline(this), this] {
        lifeline.post([this] { noteChange(); });
    };
    // This runs directly on the calendar thread, hence the lock. The bare `this` stays valid
    // because the destructor waits for that thread.
    m_worker->named = [this](std::optional<QString> name) {
        QMutexLocker locker(&m_nameLock);
        m_defaultName = std::move(name);
    };
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

EDSCalendarStore::~EDSCalendarStore()
{
    // Cancelling first makes a blocking call return early; otherwise the wait below could last as
    // long as the service takes.
    for (auto &[serial, pending] : m_pending)
        g_cancellable_cancel(pending->cancellable);
    // The deletion queues behind the calls already asked for, so they still find their Worker, and
    // its GLib objects are released on the thread that used them.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker] {
            delete worker;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // The members must outlive the thread, as the Worker's callbacks reach the mutex and the name.
    m_thread.wait();
}

// Runs on the store's thread, where `m_serial` and `m_pending` are touched without a lock. `work`
// runs later on the calendar thread, so it must hold copies, not references to the caller's
// values.
template <typename T, typename Work>
QFuture<T> EDSCalendarStore::call(Work work)
{
    auto promise = OffThread::Detail::startedPromise<T>();
    const quint64 serial = ++m_serial;
    auto pending = std::make_unique<Pending>();
    pending->cancellable = g_cancellable_new();
    GCancellable *cancellable = pending->cancellable;
    g_object_ref(cancellable);
    // The limit counts from the asking, so time spent queued behind other calls uses it up. Work
    // cancelled before its turn still runs, with a cancellable that is already cancelled.
    pending->limit = m_clock.schedule(kCallLimit, this, [cancellable] { g_cancellable_cancel(cancellable); });
    m_pending.emplace(serial, std::move(pending));
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker = m_worker, lifeline = OffThread::Lifeline(this), promise, serial, cancellable,
         work = std::move(work)]() mutable {
            auto run = [&] { return work(*worker, cancellable); };
            auto outcome = OffThread::Detail::attempt(run);
            g_object_unref(cancellable);
            const bool posted = lifeline.post([this, promise, serial, outcome = std::move(outcome)]() mutable {
                m_pending.erase(serial);
                auto identity = [](T value) { return value; };
                OffThread::Detail::deliver(*promise, identity, outcome);
            });
            // The post fails once the store is gone. The future is ended here, as cancelled, or
            // whoever waits on it would wait for ever.
            if (!posted) {
                promise->future().cancel();
                promise->finish();
            }
        },
        Qt::QueuedConnection);
    return promise->future();
}

// The first change starts a one-second timer and later ones join it without restarting it: changes
// at 0.0, 0.4 and 0.9 s give one signal at 1.0 s, and a steady stream can't put it off.
void EDSCalendarStore::noteChange()
{
    if (!m_announce.isPending())
        m_announce = m_clock.schedule(1s, this, [this] { emit changed(); });
}

QFuture<bool> EDSCalendarStore::start()
{
    return call<bool>([](Worker &worker, GCancellable *cancellable) { return worker.present(cancellable); });
}

// There is no separate permission step: the answer is whether the service can be reached and has a
// calendar.
QFuture<bool> EDSCalendarStore::requestEventAccess()
{
    return start();
}

// Returns the last name the Worker handed over without asking the service, so a new default shows
// only after a later `start`, `save` or `events` has run.
std::optional<QString> EDSCalendarStore::defaultCalendarName() const
{
    QMutexLocker locker(&m_nameLock);
    return m_defaultName;
}

// The draft is copied into the work, as the caller's may be gone by the time its turn comes.
QFuture<QString> EDSCalendarStore::save(const EventDraft &draft)
{
    return call<QString>(
        [draft](Worker &worker, GCancellable *cancellable) { return worker.save(draft, cancellable); });
}

// True can also mean that the service couldn't tell, so only false is a firm answer.
QFuture<bool> EDSCalendarStore::eventExists(const QString &id)
{
    return call<bool>([id](Worker &worker, GCancellable *cancellable) { return worker.exists(id, cancellable); });
}

// An empty list can also mean that the service couldn't be reached or that time ran out; neither
// ends the future with an error.
QFuture<QList<CalendarEvent>> EDSCalendarStore::events(const QDateTime &from, const QDateTime &to)
{
    return call<QList<CalendarEvent>>([from, to](Worker &worker, GCancellable *cancellable) {
        return worker.events(from, to, cancellable);
    });
}
