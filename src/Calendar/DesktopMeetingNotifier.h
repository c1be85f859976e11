#pragma once

#include "Calendar/MeetingNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>

#include <deque>
#include <functional>

class QDBusMessage;

// The meeting offer through the desktop's notification server (org.freedesktop.Notifications): leave to show
// it is the server offering buttons ("actions"); the user's "Record", a click on the offer, "Not Now" and a
// dismissal come back as answers. The server's ids are matched to offer keys; an id this notifier did not
// post, or one already answered, answers nothing.
// Thread: main thread only; nothing waits on the bus, and posts, removals and replacements reach the server in
// the order they were asked for. Failure: no server, or one that fails a call, logs one line in
// "velt.calendar" and leaves the offer to the window.
class DesktopMeetingNotifier final : public QObject, public MeetingNotifier {
    Q_OBJECT
public:
    // What the notifier asks of the application's window (the UI gives them; this layer has no widgets).
    struct AppWindow {
        // Whether the application is the active one: its offers then come quietly, the window shows them.
        std::function<bool()> isActive;
        // Brings the window forward, for "Record" and a click on the offer.
        std::function<void()> raise;
        // Asks the desktop to draw the user to the window.
        std::function<void()> alert;
    };

    // Talks to the server on `bus`: the application passes the session bus, tests a private one.
    DesktopMeetingNotifier(const QDBusConnection &bus, AppWindow window, QObject *parent = nullptr);

    QFuture<bool> authorize() override;
    QFuture<bool> isAuthorized() override;
    void notify(const QString &title, const QString &body, const QString &key) override;
    void withdraw(const QString &key) override;
    QFuture<void> withdrawAll() override;
    void requestAttention() override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);
    void serverChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    using Step = std::function<void(std::function<void()> done)>;

    void call(const QString &method, const QVariantList &arguments, std::function<void(const QDBusMessage &)> then);
    void post(const QString &title, const QString &body, const QString &key, bool bodyIsMarkup,
              std::function<void()> done);
    void close(uint id, std::function<void()> done);
    QFuture<bool> offersButtons();
    void enqueue(Step step);
    void runNext();
    void forget(uint id);

    QDBusConnection m_bus;
    AppWindow m_window;
    QHash<QString, uint> m_ids;  // offer key → the server's id of the offer shown
    QHash<uint, QString> m_keys; // the reverse
    QSet<uint> m_answered;       // shown offers the user has answered already
    std::deque<Step> m_steps;    // one call to the server at a time, so a removal finds the id of its post
    bool m_running = false;
};
