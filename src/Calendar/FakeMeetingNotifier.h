#pragma once

#include "Calendar/MeetingNotifier.h"

#include <QHash>

// A notifier that shows nothing and keeps what it was told, for the features above it in tests; it never
// produces answers. Thread: main thread only. Failure: none.
class FakeMeetingNotifier : public MeetingNotifier {
public:
    struct Offer {
        QString title;
        QString body;
        bool operator==(const Offer &) const = default;
    };

    // The answer to both questions for leave.
    bool allow = false;
    // How many times authorize() was called.
    int asked = 0;
    // The offers shown now, by key.
    QHash<QString, Offer> shown;
    // Whether the application counts as the active one.
    bool active = false;
    // How many times attention was asked for while the application was not the active one.
    int attention = 0;

    QFuture<bool> authorize() override;
    QFuture<bool> isAuthorized() override;
    void notify(const QString &title, const QString &body, const QString &key) override;
    void withdraw(const QString &key) override;
    QFuture<void> withdrawAll() override;
    void requestAttention() override;
};
