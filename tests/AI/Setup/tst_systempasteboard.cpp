/*
 * Copies text to the application's clipboard and checks that SystemPasteboard counts each change,
 * returns the text and is empty after clear().
 */
#include "AI/Setup/SetupServices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

class TestSystemPasteboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itsCountGrowsWithEveryCopyAndClearingEmptiesIt()
    {
        SystemPasteboard pasteboard;
        // Counts are compared with this starting value, and with retries, because clipboard
        // changes may be reported through the event loop.
        const int before = pasteboard.changeCount();
        QGuiApplication::clipboard()->setText("sk-first-copied-text");
        QTRY_COMPARE(pasteboard.changeCount(), before + 1);
        QCOMPARE(pasteboard.string(), "sk-first-copied-text");
        QGuiApplication::clipboard()->setText("another");
        QTRY_COMPARE(pasteboard.changeCount(), before + 2);
        pasteboard.clear();
        QTRY_COMPARE(pasteboard.string(), std::nullopt);
    }
};

QTEST_MAIN(TestSystemPasteboard)
#include "tst_systempasteboard.moc"
