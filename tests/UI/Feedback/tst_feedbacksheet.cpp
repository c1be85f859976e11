#include "App/Feedback/FeedbackCard.h"
#include "UI/Feedback/FeedbackSheet.h"
#include "Support/ScriptedFeedbackService.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QPushButton *button(QWidget &sheet, const QString &text)
{
    for (QPushButton *b : sheet.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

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
        auto card = FeedbackCard::make({.outbox = &outbox,
                                        .library = {},
                                        .provider = {},
                                        .mail = {.findProgram = [](const QString &) { return QString(); },
                                                 .start = {},
                                                 .open = [&mailed](const QString &url) { mailed.append(url); }},
                                        .home = QStringLiteral("/home/ann")});
        FeedbackSheet sheet(card);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QPushButton *send = sheet.findChild<QPushButton *>(QStringLiteral("feedbackSend"));
        QVERIFY(send && !send->isEnabled());
        QVERIFY(shows(sheet, "Cancel") && !shows(sheet, "Done") && !shows(sheet, "Send by email instead"));

        QTest::mouseClick(sheet.findChild<QPushButton *>(QStringLiteral("rating2")), Qt::LeftButton);
        QVERIFY(sheet.findChild<QPushButton *>(QStringLiteral("rating2"))->isChecked());
        QVERIFY(send->isEnabled());
        sheet.findChild<QPlainTextEdit *>(QStringLiteral("feedbackMessage"))->setPlainText(QStringLiteral("slow"));
        QCOMPARE(card->message(), QStringLiteral("slow"));

        service.closeGate();
        QTest::mouseClick(send, Qt::LeftButton);
        QCOMPARE(send->text(), QStringLiteral("Sending…"));
        QVERIFY(!send->isEnabled());
        service.openGate();
        QTRY_VERIFY(shows(sheet, "Done"));
        QCOMPARE(sheet.findChild<QLabel *>(QStringLiteral("feedbackStatus"))->text(),
                 QStringLiteral("Couldn't send it right now. Velt will try again by itself."));
        QVERIFY(!send->isVisible() && !shows(sheet, "Cancel"));
        QCOMPARE(outbox.queued().size(), 1);

        QTest::mouseClick(button(sheet, "Send by email instead"), Qt::LeftButton);
        QCOMPARE(mailed.size(), 1);
        QVERIFY(mailed[0].contains(QStringLiteral("How%20easy%20is%20Velt%20to%20use%3F%202%20(Okay)")));
        QCOMPARE(outbox.queued(), QStringList());
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestFeedbackSheet)
#include "tst_feedbacksheet.moc"
