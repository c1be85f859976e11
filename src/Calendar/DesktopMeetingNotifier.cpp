/*
 * Shows meeting offers as desktop notifications over D-Bus, one for each key, and turns the user's
 * reaction into a yes or no passed to `deliver`. `notify`, `withdraw` and `withdrawAll` put steps
 * in a queue that runs one at a time, because a later step needs the id that an earlier one learns
 * from the server's reply. `m_ids` and `m_keys` map keys to ids and back, and `m_answered` holds
 * the ids already answered. The server's signals arrive outside the queue, and those for ids not
 * in `m_keys` are ignored.
 */
#include "Calendar/DesktopMeetingNotifier.h"

#include "Calendar/CalendarLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QPromise>

#include <memory>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kAppName = QStringLiteral("Velt");
const QString kDesktopEntry = QStringLiteral("com.tamberfields.velt");
// The action keys of the offer's buttons, and the one a click on the offer itself gives.
const QString kRecordAction = QStringLiteral("velt.meeting.record");
const QString kNotNowAction = QStringLiteral("velt.meeting.notNow");
const QString kClickAction = QStringLiteral("default");

// NotificationClosed's reason when the user closed the notification.
constexpr uint kDismissedByUser = 2;
// These stay `uchar` because the variant's type decides the D-Bus type: the urgency hint is a
// byte, and an `int` would be sent as a different type.
constexpr uchar kUrgencyLow = 0;
constexpr uchar kUrgencyNormal = 1;
} // namespace

DesktopMeetingNotifier::DesktopMeetingNotifier(const QDBusConnection &bus, AppWindow window, QObject *parent)
    : QObject(parent), m_bus(bus), m_window(std::move(window))
{
    // Without a bus there are no signals to listen to. Calls made later still get an error reply,
    // so queued steps and futures finish.
    if (!m_bus.isConnected())
        return;
    // The slots are named as text, so the compiler does not check them: renaming `actionInvoked`
    // or `notificationClosed`, or changing their parameters, would end the answers without a build
    // error.
    m_bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
    // A server that ends takes its notifications along, and the next one numbers its own from the start.
    auto *watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopMeetingNotifier::serverChanged);
}

QFuture<bool> DesktopMeetingNotifier::authorize()
{
    // The desktop asks no question of its own: a server that shows buttons is all the leave there is.
    return offersButtons();
}

QFuture<bool> DesktopMeetingNotifier::isAuthorized() { return offersButtons(); }

QFuture<bool> DesktopMeetingNotifier::offersButtons()
{
    // Shared because `std::function` needs a copyable callable and a `QPromise` can only be moved.
    // If the notifier is destroyed before the reply, the last copy goes with the handler and the
    // future is cancelled.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    call(QStringLiteral("GetCapabilities"), {}, [promise](const QDBusMessage &reply) {
        const QStringList capabilities = reply.arguments().value(0).toStringList();
        if (reply.type() != QDBusMessage::ReplyMessage)
            qCInfo(lcCalendar) << "No desktop notifications:" << reply.errorName() << reply.errorMessage();
        else if (!capabilities.contains(QStringLiteral("actions")))
            qCInfo(lcCalendar) << "The desktop's notifications show no buttons:" << capabilities;
        // The reply's type counts here as well, since an error reply can carry arguments of its
        // own. An error gives false, not a failed future.
        promise->addResult(reply.type() == QDBusMessage::ReplyMessage && capabilities.contains(QStringLiteral("actions")));
        promise->finish();
    });
    return promise->future();
}

void DesktopMeetingNotifier::notify(const QString &title, const QString &body, const QString &key)
{
    // The texts are captured by value because the step may run long after this method returns.
    enqueue([this, title, body, key](std::function<void()> done) {
        call(QStringLiteral("GetCapabilities"), {}, [this, title, body, key, done](const QDBusMessage &reply) {
            if (reply.type() != QDBusMessage::ReplyMessage) {
                qCInfo(lcCalendar) << "The meeting's notification was not shown:" << reply.errorName()
                                   << reply.errorMessage();
                // Each path through a step has to end in `done`, failures included, or the queue
                // would stand still for good.
                done();
                return;
            }
            const bool markup = reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
            post(title, body, key, markup, done);
        });
    });
}

void DesktopMeetingNotifier::post(const QString &title, const QString &body, const QString &key, bool bodyIsMarkup,
                                  std::function<void()> done)
{
    // While the application is in front its window shows the offer: the notification comes quietly.
    const bool active = m_window.isActive && m_window.isActive();
    // A missing `isActive` callback counts as not active, so the offer then comes with normal
    // urgency and sound.
    QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry},
                      {QStringLiteral("urgency"), QVariant::fromValue(active ? kUrgencyLow : kUrgencyNormal)}};
    if (active)
        hints.insert(QStringLiteral("suppress-sound"), true);
    // The list alternates an action's key and its label.
    const QStringList actions{kClickAction, QStringLiteral("Record"), kRecordAction, QStringLiteral("Record"),
                              kNotNowAction, QStringLiteral("Not Now")};
    // The attendees' names are the invitation's text: a server that reads markup in the body shows them as written.
    const QVariantList arguments{kAppName,
                                 m_ids.value(key, 0u),
                                 kDesktopEntry,
                                 title,
                                 bodyIsMarkup ? body.toHtmlEscaped() : body,
                                 actions,
                                 hints,
                                 -1};
    // The arguments above replace the key's earlier notification if there is one; an id of 0 asks
    // for a new one. If the call fails, the maps keep what they held.
    call(QStringLiteral("Notify"), arguments, [this, key, done](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qCInfo(lcCalendar) << "The meeting's notification was not shown:" << reply.errorName() << reply.errorMessage();
        } else {
            const uint id = reply.arguments().value(0).toUInt();
            // A server that did not replace the earlier offer shows it still: it goes, so one offer stands.
            if (const uint earlier = m_ids.value(key, 0u); earlier != 0 && earlier != id) {
                // Forgotten before it is closed, so the resulting close signal finds no key and is
                // not taken as an answer.
                forget(earlier);
                close(earlier, [] {});
            }
            // When the server replaced the offer, the id is the same as before and may be marked
            // as answered. Clearing it lets the renewed offer be answered again.
            forget(id);
            m_ids.insert(key, id);
            m_keys.insert(id, key);
        }
        done();
    });
}

// Being queued, a withdrawal made right after `notify` waits until the offer's id is known. An
// offer that is gone or was never shown has id 0 and needs no call.
void DesktopMeetingNotifier::withdraw(const QString &key)
{
    enqueue([this, key](std::function<void()> done) {
        const uint id = m_ids.value(key, 0u);
        if (id == 0) {
            done();
            return;
        }
        forget(id);
        close(id, done);
    });
}

QFuture<void> DesktopMeetingNotifier::withdrawAll()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    enqueue([this, promise](std::function<void()> done) {
        const QList<uint> ids = m_keys.keys();
        for (uint id : ids)
            forget(id);
        // Counts the closes still to be replied to. With three ids the first two replies leave 2
        // and 1 and return; the third reaches 0 and finishes both the future and the step. A
        // failed close counts too.
        auto left = std::make_shared<qsizetype>(ids.size());
        auto finish = [promise, done, left] {
            if (--*left > 0)
                return;
            promise->finish();
            done();
        };
        if (ids.isEmpty()) {
            // With no ids there will be no reply to count, so the counter is raised to 1 for this
            // one direct call.
            ++*left;
            finish();
        }
        for (uint id : ids)
            close(id, finish);
    });
    return promise->future();
}

void DesktopMeetingNotifier::requestAttention()
{
    if (m_window.alert && !(m_window.isActive && m_window.isActive()))
        m_window.alert();
}

void DesktopMeetingNotifier::close(uint id, std::function<void()> done)
{
    call(QStringLiteral("CloseNotification"), {id}, [done](const QDBusMessage &reply) {
        if (reply.type() != QDBusMessage::ReplyMessage)
            qCInfo(lcCalendar) << "The meeting's notification was not withdrawn:" << reply.errorName()
                               << reply.errorMessage();
        done();
    });
}

void DesktopMeetingNotifier::actionInvoked(uint id, const QString &action)
{
    // Skips ids that are not one of our standing offers, and a second button press on an offer
    // already answered.
    if (!m_keys.contains(id) || m_answered.contains(id))
        return;
    bool record = false;
    if (action == kRecordAction || action == kClickAction)
        record = true;
    else if (action != kNotNowAction)
        return;
    // The server may keep the notification after a button (dunst does): a later close is no second answer.
    m_answered.insert(id);
    const QString key = m_keys.value(id);
    if (record && m_window.raise)
        m_window.raise();
    deliver(key, record);
}

void DesktopMeetingNotifier::notificationClosed(uint id, uint reason)
{
    if (!m_keys.contains(id))
        return;
    const QString key = m_keys.value(id);
    // Read before `forget`, which clears the mark.
    const bool answered = m_answered.contains(id);
    forget(id);
    // Expired or withdrawn is no answer; the user closing an unanswered offer is "Not Now".
    if (reason == kDismissedByUser && !answered)
        deliver(key, false);
}

void DesktopMeetingNotifier::serverChanged(const QString &, const QString &oldOwner, const QString &)
{
    // With no earlier owner, a server has just appeared and no old ids can be stale. Otherwise the
    // ids go without an answer, as the new server may give the same numbers to other
    // notifications.
    if (oldOwner.isEmpty())
        return;
    m_ids.clear();
    m_keys.clear();
    m_answered.clear();
}

void DesktopMeetingNotifier::forget(uint id)
{
    if (const auto key = m_keys.constFind(id); key != m_keys.cend()) {
        // The key may already belong to a newer notification, whose id must stay. The key is used
        // before the erase below, since the iterator points into `m_keys`.
        if (m_ids.value(*key) == id)
            m_ids.remove(*key);
        m_keys.erase(key);
    }
    m_answered.remove(id);
}

void DesktopMeetingNotifier::call(const QString &method, const QVariantList &arguments,
                                  std::function<void(const QDBusMessage &)> then)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    message.setArguments(arguments);
    // Not connected: the pending call is finished already with its error, and the watcher says so later.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [then = std::move(then)](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        then(w->reply());
    });
}

void DesktopMeetingNotifier::enqueue(Step step)
{
    m_steps.push_back(std::move(step));
    runNext();
}

void DesktopMeetingNotifier::runNext()
{
    if (m_running || m_steps.empty())
        return;
    // Set, and the step taken off the queue, before it runs: a step may call `done` at once, as
    // `withdraw` does for an unknown key, and so enter this method again. `done` must be called
    // just once, since a second call would start another step beside the running one.
    m_running = true;
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    step([this] {
        m_running = false;
        runNext();
    });
}
