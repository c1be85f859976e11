// A sheet that stands for a controller's value: it shows while the value is set, a value of another identity
// gets a sheet of its own, and the sheet going away in any way forgets the value.
#include "App/Core/SheetHost.h"
#include "App/Core/ValueSheet.h"

#include <QtTest>

namespace {

// A controller's value and the sheet that follows it, with what the window would have shown at each change.
struct Held {
    SheetHost sheets;
    std::optional<QString> value;
    ValueSheet sheet{sheets, QStringLiteral("draft"),
                     {.identity = [this] { return value; }, .clear = [this] { set(std::nullopt); }}};
    QStringList shown;

    Held()
    {
        sheets.add({.id = QStringLiteral("draft"), .title = QStringLiteral("Draft")});
        sheets.add({.id = QStringLiteral("other"), .title = QStringLiteral("Other")});
        sheets.add({.id = QStringLiteral("crash"), .title = QStringLiteral("Crash"), .priority = 40});
        QObject::connect(&sheets, &SheetHost::shownChanged, &sheets,
                         [this] { shown << sheets.shown().value_or(QStringLiteral("-")); });
    }
    void set(const std::optional<QString> &next)
    {
        value = next;
        sheet.follow();
    }
};

} // namespace

class TestValueSheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSheetStandsExactlyWhileTheValueIsSet()
    {
        Held h;
        h.set(QStringLiteral("a"));
        QCOMPARE(h.sheets.shown(), QStringLiteral("draft"));
        // The same value edited keeps its sheet.
        h.set(QStringLiteral("a"));
        h.set(std::nullopt);
        QCOMPARE(h.sheets.shown(), std::nullopt);
        QCOMPARE(h.shown, QStringList({"draft", "-"}));
    }

    void aValueOfAnotherIdentityReplacesTheSheet()
    {
        Held h;
        h.set(QStringLiteral("page-1|2025-03-01"));
        h.set(QStringLiteral("page-1|2025-03-02"));
        // The old sheet went before the new one came, so the window made a new one.
        QCOMPARE(h.shown, QStringList({"draft", "-", "draft"}));
        QCOMPARE(h.value, QStringLiteral("page-1|2025-03-02"));
    }

    void dismissingTheSheetForgetsTheValue()
    {
        Held h;
        h.set(QStringLiteral("a"));
        h.sheets.dismiss(QStringLiteral("draft"));
        QCOMPARE(h.value, std::nullopt);
        QCOMPARE(h.sheets.shown(), std::nullopt);
        // A value set afterwards opens the sheet again.
        h.set(QStringLiteral("a"));
        QCOMPARE(h.sheets.shown(), QStringLiteral("draft"));
    }

    void anotherOfTheApplicationsSheetsDisplacingItForgetsTheValue()
    {
        Held h;
        h.set(QStringLiteral("a"));
        h.sheets.request(QStringLiteral("other"));
        QCOMPARE(h.value, std::nullopt);
        QCOMPARE(h.sheets.shown(), QStringLiteral("other"));
    }

    // Hidden under a crash report, the sheet still stands and comes back once the report is closed; even a
    // displacement that happens out of sight forgets the value.
    void aSheetAboveItOnlyHidesIt()
    {
        Held h;
        h.set(QStringLiteral("a"));
        h.sheets.request(QStringLiteral("crash"));
        QCOMPARE(h.value, QStringLiteral("a"));
        h.sheets.dismiss(QStringLiteral("crash"));
        QCOMPARE(h.sheets.shown(), QStringLiteral("draft"));

        h.sheets.request(QStringLiteral("crash"));
        h.sheets.request(QStringLiteral("other"));
        QCOMPARE(h.value, std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestValueSheet)
#include "tst_valuesheet.moc"
