// The template picker and menu over the editor page of the window as the application builds it: each shows
// for its form of the offer only, stands where it belongs over the page, and goes at once with a choice.
#include "AI/Meetings/MeetingTemplates.h"
#include "AI/Meetings/MeetingPrompt.h"
#include "AI/Meetings/MeetingsFeature.h"
#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "Calendar/FakeCalendarStore.h"
#include "Calendar/FakeMeetingNotifier.h"
#include "Support/FakeMeetingRecorder.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/EditorColumn.h"
#include "UI/Meetings/MeetingPromptBanner.h"
#include "UI/Meetings/MeetingTemplateMenu.h"
#include "UI/Meetings/TemplatePicker.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

class TestMeetingViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachViewShowsForItsOfferOverThePageAndGoesWithAChoice_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<int>("width");
        QTest::newRow("the menu of a new page") << "Untitled" << false << 1400;
        QTest::newRow("the picker of a meeting") << "Acme QBR" << true << 1400;
        QTest::newRow("the picker in a wide window") << "Acme QBR" << true << 2600;
    }

    void eachViewShowsForItsOfferOverThePageAndGoesWithAChoice()
    {
        QFETCH(QString, title);
        QFETCH(bool, picker);
        QFETCH(int, width);
        ModelFixture<> m;
        BuiltWindow built(m.model, new QWidget);
        built.window.resize(width, 900);
        built.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&built.window));
        auto *card = built.window.findChild<TemplatePicker *>();
        auto *menu = built.window.findChild<MeetingTemplateMenu *>();
        QVERIFY(!card->isVisible());
        QVERIFY(!menu->isVisible());

        const std::optional<PageInfo> page = m.model.operations().createPage(QStringLiteral("s1"), title);
        QVERIFY(page);
        QWidget *shown = picker ? static_cast<QWidget *>(card) : menu;
        QWidget *other = picker ? static_cast<QWidget *>(menu) : card;
        QTRY_VERIFY(shown->isVisible());
        QVERIFY(!other->isVisible());
        // Over the page, in its bottom centre or bottom right corner, never wider than the card may be.
        const QRect area = shown->parentWidget()->rect();
        QVERIFY(area.contains(shown->geometry()));
        if (picker) {
            // As wide as the page lets it be, up to its widest.
            QCOMPARE(card->width(), std::min(TemplatePicker::widest, area.width() - 32));
            QVERIFY(qAbs(card->geometry().center().x() - area.center().x()) <= 1);
            QCOMPARE(area.bottom() - card->geometry().bottom(), 18);
            QCOMPARE(card->choice(NoteMode::qbr)->accessibleName(),
                     QStringLiteral("QBR: A quarterly review: results, risks, renewal and growth."));
        } else {
            QCOMPARE(area.right() - menu->geometry().right(), 18);
            QCOMPARE(area.bottom() - menu->geometry().bottom(), 12);
            QCOMPARE(menu->menu()->actions().at(1)->text(),
                     QStringLiteral("Demo: Showing the product: what they liked, what they pushed back on, what's next."));
        }

        if (picker)
            card->notAMeeting()->click();
        else
            menu->menu()->actions().at(1)->trigger();
        // Gone before the page is read or written.
        QVERIFY(!shown->isVisible());
        QCOMPARE(m.model.window().templateOfferPageID(), std::nullopt);
        // The same page opened again is not offered again.
        m.model.editor().openPageByID(QStringLiteral("p1"));
        m.model.editor().openPageByID(page->id);
        QVERIFY(!card->isVisible());
        QVERIFY(!menu->isVisible());
        QTRY_COMPARE(bodyOf(page->url), picker ? QString() : outline(NoteMode::demo));
    }

    void theOfferShowsAtTheTopAsPlainTextUntilItIsAnswered_data()
    {
        QTest::addColumn<bool>("record");
        QTest::newRow("Record") << true;
        QTest::newRow("Not Now") << false;
    }

    void theOfferShowsAtTheTopAsPlainTextUntilItIsAnswered()
    {
        QFETCH(bool, record);
        ModelFixture<> m;
        BuiltWindow built(m.model, new QWidget);
        built.window.resize(1400, 900);
        built.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&built.window));
        auto *banner = built.window.findChild<MeetingPromptBanner *>();
        QVERIFY(banner && !banner->isVisible());

        FakeCalendarStore calendar;
        FakeMeetingNotifier notifier;
        notifier.allow = true;
        FakeMeetingRecorder recorder;
        MeetingPrompt prompt(m.model, calendar, notifier, recorder, built.ai.meetings().templates());
        CalendarEvent meeting;
        meeting.id = QStringLiteral("m");
        meeting.title = QStringLiteral("<b>Acme</b>\nsync ") + QString(100000, u'x');
        meeting.start = m.clock.now();
        meeting.end = meeting.start.addSecs(1800);
        meeting.setPeople({{QStringLiteral("<i>Ann</i>"), std::nullopt, false}});
        calendar.upcoming = {meeting};
        GeneralSettings::offerToRecord.write(*m.lib.prefs, true);
        banner->setPrompt(&prompt);
        prompt.start();
        QTRY_VERIFY(banner->isVisible());
        // The invitation's words as they are, on the card's lines and cut short.
        QCOMPARE(banner->headline()->textFormat(), Qt::PlainText);
        QVERIFY(banner->headline()->text().startsWith(QStringLiteral("“<b>Acme</b> sync xxx")));
        QCOMPARE(banner->headline()->text().size(), MeetingPromptBanner::longestText);
        QCOMPARE(banner->detail()->text(), QStringLiteral("With <i>Ann</i>"));
        // Over the top centre of the content, no wider than the card may be.
        const QRect area = banner->parentWidget()->rect();
        QCOMPARE(banner->width(), MeetingPromptBanner::widest);
        QVERIFY(qAbs(banner->geometry().center().x() - area.center().x()) <= 1);
        QCOMPARE(banner->y(), 12);

        QTest::mouseClick(record ? banner->recordButton() : banner->notNowButton(), Qt::LeftButton);
        QVERIFY(!banner->isVisible());
        QVERIFY(notifier.shown.isEmpty());
        QCOMPARE(recorder.starts, record ? 1 : 0);
        banner->setPrompt(nullptr);
    }
};

QTEST_MAIN(TestMeetingViews)
#include "tst_meetingviews.moc"
