// The follow-up button and sheet over the real drafter: the button's label on its own page and on another
// while a draft is made, the failure beside it, and the sheet's fields, copy and a hand-over no mail program
// took, which keeps the user's edits.
#include "AI/FollowThrough/FollowUpDrafter.h"
#include "AI/Proactive/ProactiveRig.h"
#include "UI/FollowThrough/FollowUpButton.h"
#include "UI/FollowThrough/FollowUpSheet.h"
#include "UI/MainWindow.h"
#include "Support/ModelFixture.h"
#include "Support/WindowFixture.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// A reply in the layout the drafter accepts: a subject line, then a body with its headed sections.
// The failure test sends plain prose without them.
const QString kReply = QStringLiteral("SUBJECT: Thanks\nBODY:\nHi,\nDecisions:\n- Go\nAction items:\n- None\n"
                                      "Next meeting:\nTo be confirmed\nOpen questions:\n- None\nBest");

// Keeps a drafter over the scripted AI rig. The rig is declared first because the drafter is built
// from its parts, and the constructor's lambda captures this object, so it must stay where it was
// made.
struct Views {
    ProactiveRig rig{{.page = QStringLiteral("Call notes"), .clean = QStringLiteral("{}"), .advice = QStringLiteral("{}")}};
    // Called anew for each follow-up request, so a test can replace it between two clicks and the
    // next draft gets the new reply.
    std::function<ScriptedReply()> reply = [] { return ScriptedReply::of(kReply); };
    FollowUpDrafter drafter{rig.m.model, *rig.claude, *rig.engine};

    Views()
    {
        // Sessions are told apart by their system prompt: other AI work gets an empty JSON object
        // and can't use up the reply meant for the drafter.
        rig.sessions.answer = [this](const SessionSpec &spec, const QString &) {
            return spec.systemPrompt == FollowUpDrafter::systemPrompt() ? reply() : ScriptedReply::of(QStringLiteral("{}"));
        };
    }
    // Gives the first session made with the follow-up prompt, or null while there is none. After a
    // second request it may still return the older one.
    std::shared_ptr<ScriptedSession> followUpSession() const
    {
        for (const auto &session : rig.sessions.made)
            if (session->spec.systemPrompt == FollowUpDrafter::systemPrompt())
                return session;
        return nullptr;
    }
    const ThemePalette &palette() const { return rig.m.model.window().palette(); }
};

// The ids and texts are fixed, so two drafts made with the same names compare equal, which the
// hand-over test uses to show that the drafter's own draft is unchanged.
FollowUpDraft draftWith(const QStringList &names)
{
    return {QStringLiteral("d1"), QStringLiteral("p1"), {QStringLiteral("dana@acme.com"), QStringLiteral("ola@acme.com")},
            QStringLiteral("Thanks"), QStringLiteral("Hi Dana,\nDecisions:"), names};
}

} // namespace

class TestFollowUpViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theButtonReadsDraftingOnlyOnItsOwnPageAndShowsTheLastFailureEverywhere()
    {
        Views v;
        // A held reply keeps the draft in the making until it is released, which leaves time to
        // compare the two buttons.
        v.reply = [] { return ScriptedReply::of(kReply).holding(); };
        FollowUpButton onMonday(v.drafter, QStringLiteral("p1"), v.palette());
        FollowUpButton onTuesday(v.drafter, QStringLiteral("p2"), v.palette());
        auto *monday = onMonday.findChild<QPushButton *>(QStringLiteral("followUpButton"));
        auto *tuesday = onTuesday.findChild<QPushButton *>(QStringLiteral("followUpButton"));
        QCOMPARE(monday->toolTip(), FollowUpButton::help());
        QCOMPARE(monday->text(), QStringLiteral("Draft follow-up"));

        monday->click();
        // The session is made after the click, through the event loop. One held reply means that
        // the request has arrived and is waiting.
        QTRY_VERIFY(v.followUpSession() && v.followUpSession()->heldCount() == 1);
        QCOMPARE(monday->text(), QStringLiteral("Drafting…"));
        QVERIFY(!monday->isEnabled());
        QCOMPARE(tuesday->text(), QStringLiteral("Draft follow-up"));
        QVERIFY(tuesday->isEnabled());
        v.followUpSession()->release();
        QTRY_VERIFY(v.drafter.draft().has_value());
        QVERIFY(monday->isEnabled());

        // No subject and no body, so the drafter can't use it. This reply isn't held, so the
        // failure arrives without a release.
        v.reply = [] { return ScriptedReply::of(QStringLiteral("Dear Dana")); };
        tuesday->click();
        const QString sentence = QStringLiteral("The AI couldn't write a usable draft. Try again.");
        QTRY_COMPARE(v.drafter.state(), FollowUpDrafter::State::failed(sentence));
        // The failure belongs to the shared drafter, not to a page, so the button that wasn't
        // clicked shows it too.
        for (FollowUpButton *button : {&onMonday, &onTuesday}) {
            auto *failure = button->findChild<QLabel *>(QStringLiteral("followUpFailure"));
            QCOMPARE(failure->text(), sentence);
            // The buttons are never put on screen, so isVisible would be false in any case;
            // isHidden tells whether the label itself was hidden.
            QVERIFY(!failure->isHidden());
        }
    }

    void theSheetShowsTheDraftAndNamesWithoutAnAddress_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("formHeight");
        // The line of names without an address makes the form 30 pixels taller, from 110 to 140.
        QTest::newRow("no names") << QStringList() << 110;
        QTest::newRow("two names") << QStringList{QStringLiteral("Dana Reyes"), QStringLiteral("Ola")} << 140;
    }
    void theSheetShowsTheDraftAndNamesWithoutAnAddress()
    {
        QFETCH(QStringList, names);
        QFETCH(int, formHeight);
        Views v;
        FollowUpSheet sheet(v.drafter, draftWith(names), v.palette());
        QCOMPARE(sheet.findChild<QLineEdit *>(QStringLiteral("followUpTo"))->text(),
                 QStringLiteral("dana@acme.com, ola@acme.com"));
        QCOMPARE(sheet.findChild<QLineEdit *>(QStringLiteral("followUpSubject"))->text(), QStringLiteral("Thanks"));
        QCOMPARE(sheet.findChild<QPlainTextEdit *>(QStringLiteral("followUpBody"))->toPlainText(),
                 QStringLiteral("Hi Dana,\nDecisions:"));
        QCOMPARE(sheet.findChild<QFrame *>(QStringLiteral("followUpForm"))->height(), formHeight);
        auto *also = sheet.findChild<QLabel *>(QStringLiteral("followUpAlsoMentioned"));
        // Without names the label isn't created at all, rather than created and hidden.
        QCOMPARE(also != nullptr, !names.isEmpty());
        // The sentence is written out for the one row that has names; another row with other names
        // would need its own expected text.
        if (also)
            QCOMPARE(also->text(), QStringLiteral("Also on the page, without an email there: Dana Reyes, Ola"));
        QCOMPARE(sheet.width(), 620);
    }

    void aHandOverNoMailAppTookKeepsTheEditsAndSaysSo()
    {
        Views v;
        // A fresh, empty directory, so the program path below names no file and the hand-over
        // fails the same way whatever mail app the machine has.
        QTemporaryDir nowhere;
        v.drafter.setMail({.program = nowhere.filePath(QStringLiteral("no-mail-app"))});
        QString copied;
        // Copied text goes into a local string, so this test neither reads nor changes the system
        // clipboard.
        v.drafter.setCopy([&](const QString &text) { copied = text; });
        // The draft must be set before the sheet is built, since the next line dereferences it.
        v.drafter.setDraft(draftWith({}));
        FollowUpSheet sheet(v.drafter, *v.drafter.draft(), v.palette());
        auto *to = sheet.findChild<QLineEdit *>(QStringLiteral("followUpTo"));
        auto *subject = sheet.findChild<QLineEdit *>(QStringLiteral("followUpSubject"));
        auto *problem = sheet.findChild<QLabel *>(QStringLiteral("followUpProblem"));
        QVERIFY(problem->isHidden());
        // Mixes semicolons, commas, blanks, a tab and empty entries at the end. The sheet must
        // read exactly three addresses from it, trimmed and in order.
        to->setText(QStringLiteral("a@x.com; b@y.com , \tc@z.com,,"));
        subject->setText(QStringLiteral("Thanks & next steps"));

        sheet.findChild<QPushButton *>(QStringLiteral("followUpOpen"))->click();
        QTRY_COMPARE(problem->text(), FollowUpDrafter::noMailAppSentence());
        QVERIFY(!problem->isHidden());
        QCOMPARE(subject->text(), QStringLiteral("Thanks & next steps"));
        // Edits live in the sheet until they are used: the drafter still has the original draft,
        // while edited() gives the changed one.
        QCOMPARE(v.drafter.draft(), draftWith({}));
        QCOMPARE(sheet.edited().to, (QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@y.com"), QStringLiteral("c@z.com")}));

        sheet.findChild<QPushButton *>(QStringLiteral("followUpCopy"))->click();
        // Copy takes the edited subject with the untouched body, and leaves out the recipients.
        QCOMPARE(copied, QStringLiteral("Subject: Thanks & next steps\n\nHi Dana,\nDecisions:"));
        QVERIFY(v.drafter.draft());

        // Closing the sheet is what discards the draft; the failed hand-over and the copy both
        // left it in place.
        sheet.reject();
        QVERIFY(!v.drafter.draft());
    }

    void aDraftStandsInTheWindowsSheetUntilTheUserClosesIt()
    {
        ModelFixture<> m;
        BuiltWindow built{m.model, nullptr};
        built.window.show();
        FollowUpDrafter &drafter = built.ai.followUp();
        drafter.setDraft(draftWith({}));
        FollowUpSheet *sheet = nullptr;
        // The expression is evaluated again on each try, so the pointer is looked up anew until
        // the window has made and shown the sheet.
        QTRY_VERIFY((sheet = built.window.findChild<FollowUpSheet *>()) && sheet->isVisible());
        QCOMPARE(sheet->findChild<QLineEdit *>(QStringLiteral("followUpSubject"))->text(), QStringLiteral("Thanks"));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(!drafter.draft());
        // The draft is gone as soon as the key is handled, but the sheet object goes later,
        // through the event loop, hence the retry here.
        QTRY_VERIFY(!built.window.findChild<FollowUpSheet *>());
    }
};

QTEST_MAIN(TestFollowUpViews)
#include "tst_followupviews.moc"
