#pragma once

#include "Platform/Clock.h"

#include <QObject>

#include <chrono>

// Holds the text caret still once nobody has typed, clicked or scrolled, and no field has taken the focus, for a
// while, as desktops do, and lets it blink again at the next such input: the blinking caret of the page redrew the whole web view twice a
// second, which kept an untouched window at several per cent of a processor where drawing is done in software.
// It works through the application's cursor flash time, which the widgets and the editor's web view follow.
// Thread: main thread only. Failure: none.
class CaretRest : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds restAfter{10};

    explicit CaretRest(Clock &clock, QObject *parent = nullptr);
    // Gives the caret its blinking back.
    ~CaretRest() override;

    bool isResting() const { return m_resting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rest();
    void wake();

    Clock &m_clock;
    // The desktop's flash time, given back on waking.
    const int m_flashTime;
    bool m_resting = false;
    ScheduledCall m_restLater;
};
