#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

// The meeting offer as a desktop notification: asking leave to show it, showing and withdrawing it by the
// offer's key, and handing the user's answer ("Record" or "Not Now") to whoever takes answers.
// Thread: main thread only; answers are handed over there. Failure: none reported; a notifier that cannot
// show an offer answers false when asked for leave, and its own failures leave a line in "velt.calendar".
class MeetingNotifier {
public:
    // Takes the user's answer to the offer under `key`: true to record the meeting, false for "Not Now".
    using Answer = std::function<void(const QString &key, bool record)>;
    // An answer that came while nobody took answers.
    struct Waiting {
        QString key;
        bool record = false;
        bool operator==(const Waiting &) const = default;
    };

    virtual ~MeetingNotifier() = default;

    // Asks for leave to show notifications and answers whether it is given; never fails.
    virtual QFuture<bool> authorize() = 0;
    // Whether notifications can be shown now, without asking.
    virtual QFuture<bool> isAuthorized() = 0;
    // Shows the offer for `key`, in place of an earlier one under the same key.
    virtual void notify(const QString &title, const QString &body, const QString &key) = 0;
    // Removes the offer for `key`, shown or still on its way; a key never shown is nothing.
    virtual void withdraw(const QString &key) = 0;
    // Removes every offer this notifier showed: an answer after the application ended could reach no one.
    // The future finishes once the desktop has taken every removal, or failed to.
    virtual QFuture<void> withdrawAll() = 0;
    // Draws the user to the application's window when the application is not the active one.
    virtual void requestAttention() = 0;

    // Answers go to `answer` while `receiver` lives (the receiver is held weakly); an answer that waits is
    // handed over at once, and only once. A null receiver takes answers no more.
    void setReceiver(QObject *receiver, Answer answer);
    const std::optional<Waiting> &waiting() const { return m_waiting; }

    // What the user is told when offers can show only in the window.
    static QString notificationsOffSentence();

protected:
    // Hands an answer to the receiver, or keeps it, in place of an earlier one, until there is one.
    void deliver(const QString &key, bool record);

private:
    QPointer<QObject> m_receiver;
    Answer m_answer;
    std::optional<Waiting> m_waiting;
};
