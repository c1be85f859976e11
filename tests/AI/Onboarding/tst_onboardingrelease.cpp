// Letting go of the Getting Started controller while its import runs: the import stops, and the controller
// with its wizard stays until the job has let go.
#include "AI/Onboarding/OnboardingController.h"
#include "App/Core/AppServices.h"
#include "App/Import/BringNotesController.h"
#include "App/Import/ImportRunner.h"
#include "Platform/WorkPool.h"
#include "Support/LibraryFiles.h"
#include "Support/ModelFixture.h"

#include <QSemaphore>
#include <QtTest>

using namespace LibraryFiles;

class OnboardingReleaseTest : public QObject {
    Q_OBJECT
private slots:
    void closingMidImportStopsItAndKeepsTheWizardUntilItsJobEnds()
    {
        ModelFixture<> m;
        QTemporaryDir outside;
        const QString input = outside.filePath("export.txt");
        put(input, "Trips\nPlans\n");
        QDir().mkpath(outside.filePath("tmp"));
        auto gate = std::make_shared<QSemaphore>();

        OnboardingController::Services services;
        services.makeNotes = [&](QObject *parent) {
            auto *notes = new BringNotesController(m.model.library(), m.model.selection(), m.model.editor(),
                                                   m.model.messages(), m.model.jobs(), m.model.prefs(), m.model.clock(),
                                                   m.model.services().transport, parent);
            notes->runner().temporaryFolder = outside.filePath("tmp");
            notes->runner().readers[ImportSource::bear] = [gate](const QStringList &inputs, const QString &,
                                                                  QStringList &, const auto &) {
                gate->acquire();
                QList<StagedNote> staged;
                for (const QString &file : inputs) {
                    for (const QString &line : QString::fromUtf8(contentOf(file)).split('\n', Qt::SkipEmptyParts))
                        staged << StagedNote{line, "Body\n", {}, {}, {}, {}, {}, {}, {}};
                }
                return staged;
            };
            notes->services().choose = [input](ImportSource, const std::optional<QString> &) {
                return std::optional<QStringList>(QStringList{input});
            };
            return notes;
        };
        auto *flow = new OnboardingController(services);
        QPointer<OnboardingController> alive(flow);
        BringNotesController &wizard = flow->notes();
        wizard.choose("bear");
        wizard.primary(); // open
        wizard.primary(); // export
        wizard.primary(); // choose: the import starts
        QVERIFY(wizard.importing());
        const int notebooks = m.model.library().snapshot().notebooks.size();

        OnboardingController::release(flow);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive);
        gate->release(1);
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
        QCOMPARE(m.model.library().snapshot().notebooks.size(), notebooks);
        workPool().waitForDone();
    }
};

QTEST_MAIN(OnboardingReleaseTest)
#include "tst_onboardingrelease.moc"
