// The share button in the advice feed and the preview sheet: hidden while the recap service is off; with it on
// (a server on 127.0.0.1), the preview, the chosen days, the shared link and the failures of the page.
#include "AI/FollowThrough/RecapSharer.h"
#include "AI/Panel/FeedRules.h"
#include "App/Core/Messages.h"
#include "App/Core/SheetHost.h"
#include "App/Core/WindowState.h"
#include "Platform/RelativeDate.h"
#include "Support/AIStub.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"
#include "UI/Assistant/AdviceFeedView.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/FollowThrough/ShareRecapButton.h"

#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Both the stub's script and the address given to the sharer use this path; if they differed, the
// scripted reply would never be served.
const QByteArray kPath = "/api/recaps";
// The url is what must reach the clipboard, and expires_at gives the date under the shared recap:
// 1 February 2026, 30 days after the rig's clock.
const QByteArray kCreated = "{\"id\":\"r1\",\"url\":\"https://recaps.test/r/r1\",\"delete_token\":\"d1\",\"expires_at\":\"2026-02-01T10:00:00Z\"}";

// The page has an attendee line, a link and bold text, so the preview can show how each is turned
// into plain lines.
struct PlanLibrary : SmallLibrary {
    PlanLibrary() : SmallLibrary(QStringLiteral("Attendees: Ann\n\n- see [the plan](https://plan.test) and **soon**\n")) {}
};

// A built window with page p1 open and a local stub server. The recap service stays off until
// live() is called, which the first test relies on by leaving it out.
struct Rig {
    ModelFixture<PlanLibrary> m;
    BuiltWindow built{m.model, new QWidget};
    RecapSharer &sharer = built.ai.recaps();
    NetworkTransport transport;
    AIStub stub;

    Rig()
    {
        m.clock.setNow(QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC));
        m.model.editor().openPageByID(QStringLiteral("p1"));
    }
    // Transport and stub are declared after the window, so they are destroyed before it. The
    // sharer has to let go of the transport first, while it still exists.
    ~Rig() { sharer.setLiveForTesting(nullptr); }
    void live() { sharer.setLiveForTesting(&transport, stub.url(QString::fromLatin1(kPath))); }
    AdviceFeedView *feed() const { return built.window.findChild<ClaudePanel *>()->feed(); }
    ShareRecapSheet *sheet() const { return built.window.findChild<ShareRecapSheet *>(); }
};

// Hidden labels are collected too, so finding a text here shows that it was set, not that it can
// be seen.
QStringList labels(const QWidget *widget)
{
    QStringList out;
    for (const QLabel *label : widget->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            out.append(label->text());
    return out;
}

} // namespace

// Lets a step be a column type in the data table below. The macro specialises a Qt template, so it
// stands outside any namespace.
Q_DECLARE_METATYPE(RecapPayload::NextStep)

class TestShareRecapViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withTheServiceOffNoButtonShowsAndNoSheetCanOpen()
    {
        Rig r;
        r.feed()->refresh();
        QVERIFY(!r.feed()->blocks().contains(FeedRules::Block::shareRecap));
        QVERIFY(!r.feed()->findChild<ShareRecapButton *>());
        // Goes past the missing button and asks the sharer directly: with the service off it must
        // refuse by itself.
        r.sharer.offer("p1");
        QCoreApplication::processEvents();
        QCOMPARE(r.sharer.previewing(), std::nullopt);
        QVERIFY(!r.sheet());
        QVERIFY(r.stub.requests().isEmpty());
    }

    void theButtonOpensThePreviewAndSharingSendsTheChosenDaysThenShowsTheLink()
    {
        Rig r;
        r.live();
        // The reply is scripted before anything can be shared, so the stub has an answer ready
        // when the request comes.
        r.stub.script(kPath, {AIStub::Reply::body(201, "application/json", kCreated)});
        r.feed()->refresh();
        QCOMPARE(r.feed()->blocks().indexOf(FeedRules::Block::shareRecap), 1);
        auto *button = r.feed()->findChild<ShareRecapButton *>();
        QVERIFY(button && button->shareButton());
        QCOMPARE(button->shareButton()->text(), u"Share Recap…"_qs);
        QCOMPARE(button->shareButton()->toolTip(), ShareRecapButton::help());
        button->shareButton()->click();
        QTRY_VERIFY(r.sheet());
        ShareRecapSheet *sheet = r.sheet();
        QCOMPARE(sheet->preview().payload.expiresInDays, 30);
        QVERIFY(sheet->daysButton(30)->isChecked());
        QVERIFY(labels(sheet).contains(u"Share a recap of \u201CMonday\u201D?"_qs));
        // The attendee line becomes "With Ann", the link keeps its words without the address, and
        // the bold marks are dropped.
        QCOMPARE(sheet->shownLines(), (QStringList{"Monday", "With Ann", "Notes", "- see the plan and soon", "Made with Velt"}));
        QVERIFY(sheet->shareButton()->isDefault());

        sheet->daysButton(90)->click();
        // The chosen days stay in the sheet until Share is pressed: the sharer's preview still
        // says 30, and the request then carries 90.
        QCOMPARE(r.sharer.previewing()->payload.expiresInDays, 30);
        sheet->shareButton()->click();
        QTRY_VERIFY(!r.sheet());
        QTRY_COMPARE(r.stub.requests().size(), 1);
        QCOMPARE(r.stub.requests().first().json().value("expires_in_days").toInt(), 90);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"https://recaps.test/r/r1"_qs);
        QTRY_VERIFY(r.feed()->findChild<ShareRecapButton *>() && r.feed()->findChild<ShareRecapButton *>()->copyButton());
        // Looked up again because the feed may have replaced its button once the recap was shared,
        // which would leave the earlier pointer dangling.
        button = r.feed()->findChild<ShareRecapButton *>();
        QVERIFY(labels(button).contains(u"Recap shared"_qs));
        QVERIFY(labels(button).contains("Expires " + RelativeDate::dayMonthYear(QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC))));

        // Sharing has already put the link on the clipboard, so it is cleared to show that the
        // copy button puts it there itself.
        QGuiApplication::clipboard()->clear();
        button->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"https://recaps.test/r/r1"_qs);
        QCOMPARE(r.m.model.messages().statusMessage(), std::optional<QString>("Link copied."));
    }

    void cancelSendsNothingAndTheNextPreviewStartsFromThirtyDays()
    {
        Rig r;
        r.live();
        r.sharer.offer("p1");
        QTRY_VERIFY(r.sheet());
        r.sheet()->daysButton(7)->click();
        QCOMPARE(r.sheet()->preview().payload.expiresInDays, 7);
        r.sheet()->cancelButton()->click();
        QTRY_VERIFY(!r.sheet());
        QCOMPARE(r.sharer.previewing(), std::nullopt);
        // The sheet request must be withdrawn along with the preview, and the second offer below
        // then opens a new sheet at 30 days, not at the 7 chosen before.
        QVERIFY(!r.m.model.sheets().isRequested("shareRecap"));
        r.sharer.offer("p1");
        QTRY_VERIFY(r.sheet());
        QVERIFY(r.sheet()->daysButton(30)->isChecked());
        QCoreApplication::processEvents();
        QVERIFY(r.stub.requests().isEmpty());
    }

    void aFailedShareShowsUnderItsOwnPagesButtonOnly()
    {
        Rig r;
        r.live();
        r.stub.script(kPath, {AIStub::Reply::body(429, "application/json", {})});
        // Shares p2 through the sharer alone, without a sheet, while p1 is the open page. The
        // payload has to be finished first, since share() is given its result.
        QFuture<std::optional<RecapPayload>> made = r.sharer.payload("p2", 30);
        QTRY_VERIFY(made.isFinished());
        QFuture<void> shared = r.sharer.share({"p2", *made.result()});
        QTRY_VERIFY(shared.isFinished());
        const QString sentence = "You've shared a lot of recaps today. Try again tomorrow.";
        // Both buttons are built after the failure, so they must read it from the sharer: the one
        // for p1 stays silent and the one for p2 shows the sentence.
        ShareRecapButton mine(r.sharer, "p1", r.m.model.window().palette());
        QVERIFY(!labels(&mine).contains(sentence));
        ShareRecapButton theirs(r.sharer, "p2", r.m.model.window().palette());
        QVERIFY(labels(&theirs).contains(sentence));
    }

    void aStepLineJoinsWhatTheStepHas_data()
    {
        QTest::addColumn<RecapPayload::NextStep>("step");
        QTest::addColumn<QString>("shown");
        // A missing due date leaves no separator behind: "Send pricing" and "Ann" are joined by
        // one dot, and a step with text alone gets none.
        QTest::newRow("owner only") << RecapPayload::NextStep{"Send pricing", "Ann", {}} << u"\u2610 Send pricing \u00B7 Ann"_qs;
        QTest::newRow("all") << RecapPayload::NextStep{"Call", "Bo", "Friday"} << u"\u2610 Call \u00B7 Bo \u00B7 Friday"_qs;
        QTest::newRow("text only") << RecapPayload::NextStep{"Call", {}, {}} << u"\u2610 Call"_qs;
    }
    void aStepLineJoinsWhatTheStepHas()
    {
        QFETCH(RecapPayload::NextStep, step);
        QFETCH(QString, shown);
        QCOMPARE(ShareRecapSheet::stepLine(step), shown);
    }
};


QTEST_MAIN(TestShareRecapViews)
#include "tst_sharerecapviews.moc"
