// The text caret holds still once nobody has typed, clicked or scrolled for a while, and blinks again at the
// next such input, through the application's flash time that the widgets and the web view follow.
#include "UI/CaretRest.h"

#include <QLineEdit>
#include <QStyleHints>
#include <QtTest>

#include <functional>

namespace {

// The flash time is one value for the whole application, so reading it here shows what every text
// field would use: 1000 while the caret blinks, 0 while it holds still.
int flashTime() { return QGuiApplication::styleHints()->cursorFlashTime(); }

} // namespace

// Each test moves a ManualClock by hand, so the wait passes without real time, and then reads the
// shared flash time.
class TestCaretRest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The flash time outlives a test, and the last one leaves it at 0, so each test starts again
    // from 1000.
    void init() { QGuiApplication::styleHints()->setCursorFlashTime(1000); }

    void theCaretHoldsStillOnlyOnceNothingWasTypedForTheWholeWait()
    {
        ManualClock clock;
        QLineEdit field;
        CaretRest rest(clock);
        clock.advance(CaretRest::restAfter - std::chrono::seconds(1));
        QTest::keyClick(&field, Qt::Key_A);
        // The key restarted the wait, so this stops one second short of it; the one-second step
        // below completes it.
        clock.advance(CaretRest::restAfter - std::chrono::seconds(1));
        QCOMPARE(flashTime(), 1000);
        QVERIFY(!rest.isResting());
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(flashTime(), 0);
        QVERIFY(rest.isResting());
    }

    void theNextInputMakesItBlinkAgain_data()
    {
        QTest::addColumn<std::function<void(QWidget &)>>("input");
        QTest::newRow("a key") << std::function<void(QWidget &)>([](QWidget &w) { QTest::keyClick(&w, Qt::Key_B); });
        QTest::newRow("a click") << std::function<void(QWidget &)>([](QWidget &w) { QTest::mouseClick(&w, Qt::LeftButton); });
        QTest::newRow("a field taking the focus") << std::function<void(QWidget &)>([](QWidget &w) {
            QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
            QApplication::sendEvent(&w, &focus);
        });
        QTest::newRow("a turn of the wheel") << std::function<void(QWidget &)>([](QWidget &w) {
            // A delta of 120 is one notch of an ordinary wheel.
            QWheelEvent wheel(QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&w, &wheel);
        });
    }
    void theNextInputMakesItBlinkAgain()
    {
        QFETCH(std::function<void(QWidget &)>, input);
        ManualClock clock;
        QLineEdit field;
        CaretRest rest(clock);
        clock.advance(CaretRest::restAfter);
        QCOMPARE(flashTime(), 0);
        // CaretRest was given only the clock, never the field, so it has to notice the input by
        // itself.
        input(field);
        QCOMPARE(flashTime(), 1000);
        // And it rests again after the next quiet wait.
        clock.advance(CaretRest::restAfter);
        QCOMPARE(flashTime(), 0);
    }

    void endingGivesTheBlinkBackAndADesktopWithoutBlinkIsLeftAlone()
    {
        ManualClock clock;
        {
            // Leaving this scope destroys a resting CaretRest, which must restore 1000 without any
            // input.
            CaretRest rest(clock);
            clock.advance(CaretRest::restAfter);
            QCOMPARE(flashTime(), 0);
        }
        QCOMPARE(flashTime(), 1000);

        // Set before the CaretRest exists, so 0 is what it finds: the wait then does not count as
        // resting, and a key must not bring in a blink.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        CaretRest rest(clock);
        clock.advance(CaretRest::restAfter);
        QVERIFY(!rest.isResting());
        QLineEdit field;
        QTest::keyClick(&field, Qt::Key_C);
        QCOMPARE(flashTime(), 0);
    }
};

QTEST_MAIN(TestCaretRest)
#include "tst_caretrest.moc"
