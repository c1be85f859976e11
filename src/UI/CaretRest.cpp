#include "UI/CaretRest.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>

CaretRest::CaretRest(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_flashTime(QGuiApplication::styleHints()->cursorFlashTime())
{
    qApp->installEventFilter(this);
    wake();
}

CaretRest::~CaretRest()
{
    if (m_resting)
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
}

bool CaretRest::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::FocusIn: // a caret given a new place, by the user or the application, blinks for a while there
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CaretRest::rest()
{
    // A desktop set not to blink has nothing to hold.
    if (m_flashTime <= 0)
        return;
    m_resting = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretRest::wake()
{
    if (m_resting) {
        m_resting = false;
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
    }
    m_restLater = m_clock.schedule(restAfter, this, [this] { rest(); });
}
