/*
 * Builds the recorder and ties it to the rest of the app. A transcript writer gives it access to
 * the note's page, the proactive engine is lent functions that ask the recorder what was heard,
 * and the recorder in turn can ask the engine for a pass. Registration then adds the toggle
 * command, the sheets for consent, recovery and audio choices, and the steps at start and quit.
 * The sheets follow the recorder's signals, and closing the consent sheet reports back to it.
 */
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Recording/RecordingController.h"
#include "AI/Recording/TranscriptWriter.h"
#include "App/Shell/AppModel.h"
#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"

RecordingController *RecordingController::build(AppModel &model, AppServices &services, ProactiveEngine &engine,
                                                QObject *parent, Effects effects)
{
    auto *recorder = new RecordingController(model, services, std::move(effects), parent);
    // The writer saves through the recorder, so its changes to a manifest go the recorder's way to
    // the store.
    auto *writer = new TranscriptWriter(model.editor(), model.library(), recorder->clock(),
                                        [recorder](const RecordingManifest &manifest) {
                                            return recorder->saveManifest(manifest);
                                        },
                                        recorder);
    recorder->setPageWriting({[writer](const QString &pageID, const QString &markdown) {
                                  return writer->appendToNote(pageID, markdown);
                              },
                              [writer](const QString &pageID) { return writer->editorShows(pageID); },
                              [writer](const RecordingManifest &manifest, const QString &problem) {
                                  return writer->writeTranscript(manifest, problem);
                              }});
    recorder->setAskPass([&engine](const QString &pageID) { return engine.pass(pageID, PassTrigger::recording); });
    // The engine reads the call in its own time, as moments; the recorder counts seconds from the start.
    ProactiveEngine::Neighbours neighbours = engine.neighbours();
    // The engine's present neighbours were copied first, so only the functions set here change and
    // the others stay as they were.
    neighbours.isRecording = [recorder](const QString &pageID) { return recorder->isRecording(pageID); };
    neighbours.heardForPass = [recorder](const QString &pageID) -> std::optional<ProactiveEngine::Heard> {
        const std::optional<Heard> heard = recorder->heardForPass(pageID);
        if (!heard || !recorder->started())
            return std::nullopt;
        // Rounded up so that the way back through markHeard never lands before the line. A line at
        // 12.3456 s becomes 12346 ms and returns as 12.346, so it counts as heard; rounded down it
        // would return as 12.345 and be sent again.
        return ProactiveEngine::Heard{heard->text, recorder->started()->addMSecs(qint64(std::ceil(heard->upTo * 1000)))};
    };
    neighbours.heardText = [recorder](const QString &) { return recorder->heardText(); };
    neighbours.markHeard = [recorder](const QString &pageID, const QDateTime &upTo) {
        if (recorder->started())
            recorder->markHeard(pageID, double(recorder->started()->msecsTo(upTo)) / 1000.0);
    };
    engine.setNeighbours(std::move(neighbours));
    recorder->registerWith(services);
    return recorder;
}

void RecordingController::registerWith(AppServices &services)
{
    services.commands.add({.id = QStringLiteral("recording.toggle"),
                           .title = toggleTitle(Phase::idle),
                           .titleNow = [this] { return toggleTitle(m_phase); },
                           .run = [this] { toggle(); }});
    services.commands.refreshOn(QStringLiteral("recording.toggle"), this, &RecordingController::phaseChanged);
    // The consent sheet stands while it is asked for; closing it is declining.
    SheetHost &sheets = services.sheets;
    connect(this, &RecordingController::askingConsentChanged, &sheets,
            [this, &sheets] { sheets.setRequested(QStringLiteral("recordingConsent"), m_askingConsent); });
    // Only a sheet that closes while consent is still being asked counts as declined.
    // confirmConsent() clears the flag before it signals, so the closing that follows a yes isn't
    // taken for a no.
    connect(&sheets, &SheetHost::shownChanged, this, [this, &sheets] {
        if (m_askingConsent && !sheets.isRequested(QStringLiteral("recordingConsent")))
            declineConsent();
    });
    // A pending recovery is always asked about before any audio choice.
    const auto followRecovery = [this, &sheets] {
        // With both pending, only the recovery is requested. Once it is settled,
        // recoverableChanged runs this again and the audio choice gets its turn.
        sheets.setRequested(QStringLiteral("recoverRecording"), m_recoverable.has_value());
        sheets.setRequested(QStringLiteral("audioChoice"), !m_audioChoices.isEmpty() && !m_recoverable);
    };
    connect(this, &RecordingController::recoverableChanged, &sheets, followRecovery);
    connect(this, &RecordingController::audioChoicesChanged, &sheets, followRecovery);
    services.lifecycle.addStartStep(QStringLiteral("leftover recordings"), [this] { checkForLeftovers(); });
    services.lifecycle.addQuitStep(QStringLiteral("recording"), [this] { return stopForQuit(); },
                                   std::chrono::milliseconds(3000));
}
