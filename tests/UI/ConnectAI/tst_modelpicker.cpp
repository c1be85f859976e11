// The list of a service's models: thousands of ids shown at once, narrowed by typing, picked by keyboard.

#include "UI/ConnectAI/ModelPicker.h"

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QtTest>

namespace {

// "model-00000" … "model-09999", with every hundredth a chat model, as a large service lists them.
QStringList tenThousandIDs()
{
    QStringList ids;
    for (int i = 0; i < 10'000; ++i)
        ids.append(QStringLiteral("model-%1%2").arg(i, 5, 10, QLatin1Char('0')).arg(i % 100 == 0 ? "-chat" : ""));
    return ids;
}

} // namespace

class TestModelPicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tenThousandIDsAreListedAtOnceAndTypingNarrowsThemToThePickedFirstMatch()
    {
        ModelPicker picker;
        QSignalSpy picked(&picker, &ModelPicker::picked);
        const QStringList ids = tenThousandIDs();
        picker.setModels(ids);
        picker.setCurrent("model-04242");
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCOMPARE(picker.list()->model()->rowCount(), 10'000);
        QCOMPARE(picker.current(), "model-04242");
        // What the controller set is not heard back.
        QCOMPARE(picked.count(), 0);

        QTest::keyClicks(picker.searchField(), "500-CHAT");
        QStringList chats;
        for (int thousand = 0; thousand < 10; ++thousand)
            chats.append("model-0" + QString::number(thousand) + "500-chat");
        QCOMPARE(picker.shown(), chats);
        QCOMPARE(picker.current(), "model-00500-chat");
        QCOMPARE(picked.last().first().toString(), "model-00500-chat");

        // Down walks the matches; a search that still shows the pick keeps it.
        QTest::keyClick(picker.searchField(), Qt::Key_Down);
        QCOMPARE(picker.current(), "model-01500-chat");
        picker.searchField()->setText("model-015");
        QCOMPARE(picker.shown().size(), 100);
        QCOMPARE(picker.current(), "model-01500-chat");
        QCOMPARE(picked.last().first().toString(), "model-01500-chat");

        // Nothing matching leaves the last pick with the controller and none in the list.
        picker.searchField()->setText("no such model");
        QCOMPARE(picker.shown(), QStringList());
        QCOMPARE(picked.last().first().toString(), "model-01500-chat");
        QTest::keyClick(picker.searchField(), Qt::Key_Down);
        QCOMPARE(picker.current(), QString());
    }

    void upAndDownInTheSearchFieldStayWithinTheList()
    {
        ModelPicker picker;
        picker.setModels({"a", "b", "c"});
        picker.setCurrent("b");
        QTest::keyClick(picker.searchField(), Qt::Key_Up);
        QTest::keyClick(picker.searchField(), Qt::Key_Up);
        QCOMPARE(picker.current(), "a");
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(picker.searchField(), Qt::Key_Down);
        QCOMPARE(picker.current(), "c");
    }

    void theControllersModelShowsEvenWhenTheSearchHidIt()
    {
        ModelPicker picker;
        QSignalSpy picked(&picker, &ModelPicker::picked);
        picker.setModels({"alpha", "beta"});
        QTest::keyClicks(picker.searchField(), "alp");
        picker.setCurrent("beta");
        QCOMPARE(picker.searchField()->text(), QString());
        QCOMPARE(picker.shown(), (QStringList{"alpha", "beta"}));
        QCOMPARE(picker.current(), "beta");
        QCOMPARE(picked.count(), 1); // the typing's own pick of "alpha", said once

        picker.setCurrent("gone");
        QCOMPARE(picker.current(), QString());
    }

    void theSameListAgainKeepsTheSearch()
    {
        ModelPicker picker;
        picker.setModels({"alpha", "beta"});
        QTest::keyClicks(picker.searchField(), "bet");
        picker.setModels(QStringList{"alpha", "beta"});
        QCOMPARE(picker.searchField()->text(), "bet");
        QCOMPARE(picker.shown(), QStringList{"beta"});
        picker.setModels({"gamma", "beta-2"});
        QCOMPARE(picker.shown(), QStringList{"beta-2"});
    }
};

QTEST_MAIN(TestModelPicker)
#include "tst_modelpicker.moc"
