/*
 * Drives the feedback sheet through its widgets and reads the card, the outbox queue and the
 * clipboard to see what each press did. The first test follows one send that doesn't get through,
 * then takes the email way twice, refused and then taken, with the mail program's ending called by
 * hand. The second checks chips by accessibility toggle, Space and mouse. Widgets are found by
 * object name or by button text, so renaming either in the sheet breaks these tests. Each test
 * builds rig, card and sheet in that order, because the card is handed a pointer to the rig's
 * outbox.
 */
#include "App/Feedback/FeedbackCard.h"
#include "UI/Feedback/FeedbackSheet.h"
#include "Support/ScriptedFeedbackService.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The text must match exactly, and a missing button gives null, so callers that click the result
// straight away count on the label being there.
QPushButton *button(QWidget &sheet, const QString &text)
{
    for (QPushButton *b : sheet.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A missing button and a hidden one both give false, so a negated check doesn't prove that the
// button exists. Visibility also needs the sheet itself to be on screen.
bool shows(QWidget &sheet, const QString &text)
{
    QPushButton *b = button(sheet, text);
    return b && b->isVisible();
}

} // namespace

class TestFeedbackSheet : public QObject {
    Q_OBJECT
private slots:
    void theButtonsFollowTheSendAndTheEmailWayClosesTheSheet()
    {
        OutboxRig rig({kNotSent});
        FeedbackOutbox &outbox = rig.outbox;
        ScriptedService &service = rig.service;
        QStringList mailed;
        // Holds the callback handed to the mail starter, so the test decides when the mail program
        // ends and whether it took the message.
        std::function<void(bool)> answer;
        // The program lookup knows xdg-open alone, and starting it runs nothing: the first
        // argument is recorded and the callback is kept for later.
        auto card = FeedbackCard::make(
            {.outbox = &outbox,
             .library = {},
             .provider = {},
             .mail = {.findProgram = [](const QString &name) { return name == u"xdg-open" ? name : QString(); },
                      .start =
                          [&](const QString &, const QStringList &arguments, QObject *,
                              std::function<void(bool)> ended) {
                              mailed.append(arguments.value(0));
                              answer = std::move(ended);
                          }},
             .home = QStringLiteral("/home/ann")});
        FeedbackSheet sheet(card);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QPushButton *send = sheet.findChild<QPushButton *>(QStringLiteral("feedbackSend"));
        // Send stays disabled until a rating is chosen; the click on rating2 below is what enables
        // it.
        QVERIFY(send && !send->isEnabled());
        QVERIFY(shows(sheet, "Cancel") && !shows(sheet, "Done") && !shows(sheet, "Send by email instead"));

        QTest::mouseClick(sheet.findChild<QPushButton *>(QStringLiteral("rating2")), Qt::LeftButton);
        QVERIFY(sheet.findChild<QPushButton *>(QStringLiteral("rating2"))->isChecked());
        QVERIFY(send->isEnabled());
        sheet.findChild<QPlainTextEdit *>(QStringLiteral("feedbackMessage"))->setPlainText(QStringLiteral("slow"));
        QCOMPARE(card->message(), QStringLiteral("slow"));

        // The gate is closed before the click so that the send is still under way while its label
        // and disabled state are checked.
        service.closeGate();
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(send->text(), QStringLiteral("Sending…"));
        QVERIFY(!send->isEnabled());
        service.openGate();
        QTRY_VERIFY(shows(sheet, "Done"));
        QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("feedbackStatus"))->text(),
                 QStringLiteral("Couldn't send it right now. Velt will try again by itself."));
        QVERIFY(!send->isVisible() && !shows(sheet, "Cancel"));
        // The feedback that didn't go out waits in the queue as a single entry, the copy the email
        // way may later withdraw.
        QCOMPARE(outbox.queued().size(), 1);

        // No mail program took it: the copy stays, the sheet says why and offers Copy, and a second try can go.
        QTest::mouseClick(button(sheet, "Send by email instead"), Qt::LeftButton);
        QCOMPARE(mailed.size(), 1);
        // The text travels percent-encoded: %20 is a space and %3F the question mark, so this
        // reads "How easy is Velt to use? 2 (Okay)", from the rating2 chip.
        QVERIFY(mailed[0].contains(QStringLiteral("How%20easy%20is%20Velt%20to%20use%3F%202%20(Okay)")));
        QVERIFY(!button(sheet, "Send by email instead")->isEnabled());
        // The exchange empties the stored callback before calling it, so the next use needs a
        // second click to have stored a new one.
        std::exchange(answer, {})(false);
        QVERIFY(sheet.isVisible());
        QCOMPARE(outbox.queued().size(), 1);
        QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("feedbackStatus"))->text(),
                 QStringLiteral("⚠ No mail app took the e-mail. Copy it instead and send it to support@tamberfields.com."));
        QVERIFY(shows(sheet, "Copy"));
        QTest::mouseClick(button(sheet, "Copy"), Qt::LeftButton);
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(
            QStringLiteral("To: support@tamberfields.com\nSubject: Velt feedback\n\nHello Velt team,\n\n"
                           "How easy is Velt to use? 2 (Okay)\n\nslow\n")));

        // Taken: the copy is withdrawn and the sheet closes.
        QTest::mouseClick(button(sheet, "Send by email instead"), Qt::LeftButton);
        // Two in all, one for each press of the email button: Copy in between started no mail
        // program.
        QCOMPARE(mailed.size(), 2);
        std::exchange(answer, {})(true);
        QCOMPARE(outbox.queued(), QStringList());
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    // A chip answers whichever way it is checked: a click, Space, or assistive technology's toggle, which
    // clicks nothing. Unchecking the chosen chip leaves the answer as it was.
    void everyWayOfCheckingAChipAnswersWithIt()
    {
        OutboxRig rig;
        auto card = FeedbackCard::make({.outbox = &rig.outbox, .library = {}, .provider = {}, .mail = {}, .home = {}});
        FeedbackSheet sheet(card);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QPushButton *send = sheet.findChild<QPushButton *>(QStringLiteral("feedbackSend"));
        // A failed check in this lambda leaves only the lambda, so the test goes on after it,
        // though it is still marked as failed.
        const auto toggle = [&sheet](const char *name) {
            QAccessibleInterface *chip = QAccessible::queryAccessibleInterface(sheet.findChild<QPushButton *>(name));
            QVERIFY(chip && chip->actionInterface());
            chip->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        };

        toggle("rating3");
        QCOMPARE(card->rating(), 3);
        QVERIFY(send->isEnabled());
        toggle("bugYes");
        QCOMPARE(card->hasBug(), true);
        toggle("rating3");
        QCOMPARE(card->rating(), 3);
        QVERIFY(sheet.findChild<QPushButton *>(QStringLiteral("rating3"))->isChecked());

        QPushButton *no = sheet.findChild<QPushButton *>(QStringLiteral("bugNo"));
        no->setFocus();
        QTest::keyClick(no, Qt::Key_Space);
        QCOMPARE(card->hasBug(), false);
        // The two bug chips exclude each other: checking No clears Yes, as rating1 clears rating3
        // below.
        QVERIFY(!sheet.findChild<QPushButton *>(QStringLiteral("bugYes"))->isChecked());
        QTest::mouseClick(sheet.findChild<QPushButton *>(QStringLiteral("rating1")), Qt::LeftButton);
        QCOMPARE(card->rating(), 1);
        QVERIFY(!sheet.findChild<QPushButton *>(QStringLiteral("rating3"))->isChecked());
    }
};

QTEST_MAIN(TestFeedbackSheet)
#include "tst_feedbacksheet.moc"
