// The wizard's OneNote tile, which runs no import of its own: its steps drive the application's OneNote import
// against the stub identity and Graph servers, and its report lines come from that import's report.
#include "App/Import/BringNotesController.h"

#include "App/Shell/AppModel.h"
#include "Support/OneNoteModelRig.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

struct WizardRig : Rig {
    using Rig::Rig;
    BringNotesController &wizard() const { return model->bringNotes(); }
    QString stepID() const { return wizard().step() ? wizard().step()->id : QString(); }
    QString problem() const { return wizard().problem() ? wizard().problem()->message : QString(); }
};

} // namespace

class TestBringNotesOneNote : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Signed in already: sign-in goes to the notebooks, the import runs on the wizard's import step, and "done"
    // reports what the OneNote import counted.
    void aSignedInUserPicksNotebooksAndSeesTheOneNoteReport()
    {
        WizardRig rig;
        std::optional<ImportOutcome> handed;
        rig.wizard().onImported = [&](const ImportOutcome &outcome) { handed = outcome; };
        rig.wizard().choose(QStringLiteral("onenote"));
        QCOMPARE(rig.stepID(), QString("signin"));
        rig.wizard().primary();
        QTRY_COMPARE_WITH_TIMEOUT(rig.stepID(), QString("pick"), 15000);
        QVERIFY(rig.wizard().completed().contains("signin"));
        QVERIFY(!rig.wizard().oneNote()->selected().isEmpty());

        rig.wizard().primary();
        QCOMPARE(rig.stepID(), QString("import"));
        QVERIFY(rig.wizard().importing());
        QTRY_COMPARE_WITH_TIMEOUT(rig.stepID(), QString("done"), 15000);
        QVERIFY(!rig.wizard().importing());
        QVERIFY(rig.wizard().completed().contains("import"));
        const OneNoteImportReport report = *rig.c().report();
        const auto lines = rig.wizard().report();
        QVERIFY(lines);
        QCOMPARE(lines->lines.first(), QString::number(report.pagesImported + report.pagesUpdated) + " notes imported");
        QCOMPARE(lines->lines.last(), QString::number(report.resources) +
                                          (report.resources == 1 ? " image and attachment" : " images and attachments"));
        QTRY_VERIFY(handed);
        QCOMPARE(handed->pages, report.pagesImported + report.pagesUpdated);
        QCOMPARE(handed->notebookID, rig.library().snapshot().notebooks.last().id);
    }

    // Not signed in: the code shows, the primary button copies it and opens Microsoft's page, and an approval
    // moves the wizard on by itself.
    void aNewSignInShowsTheCodeThenMovesOnWhenApproved()
    {
        WizardRig rig(false);
        QSignalSpy copied(&rig.c(), &Controller::codeCopyRequested);
        rig.wizard().choose(QStringLiteral("onenote"));
        rig.wizard().primary();
        QTRY_VERIFY_WITH_TIMEOUT(rig.c().is<Controller::WaitingForSignIn>(), 15000);
        QCOMPARE(rig.wizard().primaryLabel(), QString("Copy Code and Open Microsoft"));
        QVERIFY(rig.wizard().oneNoteStatus().value_or(QString()).contains("WXYZ-1234"));
        rig.wizard().primary();
        QCOMPARE(copied.count(), 1);
        rig.identity.approved = true;
        QTRY_COMPARE_WITH_TIMEOUT(rig.stepID(), QString("pick"), 15000);
        QVERIFY(!rig.wizard().oneNoteStatus());
    }

    // What stops the tile says so on the wizard, in one sentence, and it stays on its step.
    void aMissingClientIDAFailureOrNoTickIsTheWizardsProblem()
    {
        {
            WizardRig rig(true, QString());
            rig.wizard().choose(QStringLiteral("onenote"));
            rig.wizard().primary();
            QVERIFY2(rig.problem().contains("client) ID"), qPrintable(rig.problem()));
            QCOMPARE(rig.stepID(), QString("signin"));
        }
        {
            WizardRig rig;
            rig.override = [](const GraphStub::Request &r) -> std::optional<Reply> {
                if (!r.target.contains("/me/onenote/notebooks?"))
                    return std::nullopt;
                return Reply::json(QByteArray(R"({"error":{"code":"Forbidden","message":"No"}})"), 403);
            };
            rig.wizard().choose(QStringLiteral("onenote"));
            rig.wizard().primary();
            QTRY_VERIFY_WITH_TIMEOUT(!rig.problem().isEmpty(), 15000);
            QCOMPARE(rig.problem(), std::get<Controller::Failed>(rig.c().phase()).message);
            QCOMPARE(rig.stepID(), QString("signin"));
        }
        {
            WizardRig rig;
            rig.wizard().choose(QStringLiteral("onenote"));
            rig.wizard().primary();
            QTRY_COMPARE_WITH_TIMEOUT(rig.stepID(), QString("pick"), 15000);
            rig.c().setSelected({});
            rig.wizard().primary();
            QCOMPARE(rig.problem(), QString("Tick at least one notebook."));
            QCOMPARE(rig.wizard().lastError(), QString("Tick at least one notebook."));
            QCOMPARE(rig.stepID(), QString("pick"));
        }
    }

    // Choosing another tile calls off the OneNote sign-in, and its late approval no longer moves the wizard.
    void leavingTheTileCallsOffTheSignIn()
    {
        WizardRig rig(false);
        rig.wizard().choose(QStringLiteral("onenote"));
        rig.wizard().primary();
        QTRY_VERIFY_WITH_TIMEOUT(rig.c().is<Controller::WaitingForSignIn>(), 15000);
        rig.wizard().choose(QStringLiteral("bear"));
        QTRY_VERIFY(rig.c().is<Controller::Idle>());
        QCOMPARE(rig.wizard().tileID(), QString("bear"));
        QCOMPARE(rig.wizard().stepIndex(), 0);
    }
};

QTEST_MAIN(TestBringNotesOneNote)
#include "tst_bringnotesonenote.moc"
