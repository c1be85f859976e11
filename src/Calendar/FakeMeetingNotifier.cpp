/*
 * Records calls in public counters and a map in place of showing anything, and answers both
 * permission questions from one flag with futures that are already finished.
 */
#include "Calendar/FakeMeetingNotifier.h"

#include <QFuture>

QFuture<bool> FakeMeetingNotifier::authorize()
{
    ++asked;
    return QtFuture::makeReadyFuture(allow);
}

QFuture<bool> FakeMeetingNotifier::isAuthorized() { return QtFuture::makeReadyFuture(allow); }

void FakeMeetingNotifier::notify(const QString &title, const QString &body, const QString &key)
{
    // A second offer under the same key replaces the first.
    shown.insert(key, Offer{title, body});
}

void FakeMeetingNotifier::withdraw(const QString &key) { shown.remove(key); }

QFuture<void> FakeMeetingNotifier::withdrawAll()
{
    shown.clear();
    return QtFuture::makeReadyFuture();
}

void FakeMeetingNotifier::requestAttention()
{
    if (!active)
        ++attention;
}
