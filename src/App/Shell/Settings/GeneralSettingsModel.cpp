/*
 * Backs the controls of the General pane. Values are copied from Prefs once, in the constructor;
 * the library folder, text size and crash choice are then written back here as they change. The
 * meeting offer is left to the MeetingSwitch, whose answer arrives through a future and may
 * overrule what the pane shows.
 */
#include "App/Shell/Settings/GeneralSettingsModel.h"

#include "App/Core/AppLog.h"
#include "App/Core/AppSettings.h"
#include "App/Core/FriendlyError.h"
#include "App/Core/Messages.h"
#include "App/Core/SheetHost.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FileOps.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <unistd.h>

GeneralSettingsModel::GeneralSettingsModel(Prefs &prefs, Messages &messages, SheetHost &sheets,
                                           const QString &libraryRoot, EditorBridge *editor, MeetingSwitch meetings,
                                           QObject *parent)
    : QObject(parent), m_prefs(prefs), m_messages(messages), m_sheets(sheets), m_editor(editor),
      m_meetings(std::move(meetings)), m_libraryFolder(libraryRoot),
      m_fontScale(AppSettings::editorFontScale(prefs)),
      m_offerMeetings(GeneralSettings::offerToRecord.read(prefs)),
      m_alwaysSendCrashes(GeneralSettings::alwaysSendCrashes.read(prefs))
{
}

void GeneralSettingsModel::chooseLibrary(const std::optional<QString> &chosen)
{
    if (!chosen || chosen->isEmpty())
        return;
    const QString folder = FileOps::standardized(*chosen);
    // Stays empty when the folder is accepted, which clears an earlier refusal below. Making files
    // in a folder takes both write and search permission, hence W_OK with X_OK.
    std::optional<QString> problem;
    // A library Velt cannot write to would open next time and fail at the first save; refuse it now, while
    // the user is choosing.
    if (FileOps::calls().access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        // Copied first, because logging can make calls that change errno.
        const int error = errno;
        qCInfo(lcApp).noquote() << "Library folder refused:" << errnoDetails("access", folder, error);
        problem = FriendlyError::forErrorNumber(error, folder);
    } else {
        AppSettings::storedLibraryRoot.write(m_prefs, folder);
        m_messages.setStatusMessage(SettingsTexts::libraryNextLaunch(QFileInfo(folder).fileName()));
    }
    if (problem != m_libraryProblem) {
        m_libraryProblem = std::move(problem);
        Q_EMIT libraryProblemChanged();
    }
}

int GeneralSettingsModel::fontScaleStep() const
{
    // A scale of 1.0 gives (1.0 - 0.85) / 0.05, about 3, and rounding absorbs a result just below
    // it. A stored 2.0 would give 23 and is held to 11, the last step.
    const int step = int(std::lround((m_fontScale - smallestScale) / scaleStep));
    return std::clamp(step, 0, scaleSteps);
}

void GeneralSettingsModel::setFontScaleStep(int step)
{
    // Step 3 gives 1.0 and step 11 gives 1.4; a step of 12 is taken as 11.
    step = std::clamp(step, 0, scaleSteps);
    // Whole hundredths, so that the file holds 1.05 rather than 1.0500000000000003.
    m_fontScale = std::round((smallestScale + step * scaleStep) * 100.0) / 100.0;
    AppSettings::storedEditorFontScale.write(m_prefs, m_fontScale);
    if (m_editor)
        m_editor->setFontScale(m_fontScale);
}

void GeneralSettingsModel::showTour() { m_sheets.request(QStringLiteral("tour")); }

void GeneralSettingsModel::setOfferMeetings(bool on)
{
    // The toggle flipping back to the switch's answer lands here too; it must not ask a second time.
    if (on == GeneralSettings::offerToRecord.read(m_prefs)) {
        // The shown value can run ahead of the stored one: turned on, then off again before the
        // switch answers, the pane shows on while the setting still says off. Only the display is
        // corrected then.
        if (m_offerMeetings != on) {
            m_offerMeetings = on;
            Q_EMIT offerMeetingsChanged();
        }
        return;
    }
    // Shown at once, before the switch answers; a refusal sets it back with a second signal.
    // Nothing is stored here.
    m_offerMeetings = on;
    Q_EMIT offerMeetingsChanged();
    if (!m_meetings)
        return;
    // With this object as context, the answer is dropped if the model is gone by then.
    m_meetings(on).then(this, [this](bool now) {
        if (now == m_offerMeetings)
            return;
        m_offerMeetings = now;
        Q_EMIT offerMeetingsChanged();
    });
}

void GeneralSettingsModel::setAlwaysSendCrashes(bool on)
{
    m_alwaysSendCrashes = on;
    GeneralSettings::alwaysSendCrashes.write(m_prefs, on);
}
