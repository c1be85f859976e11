#pragma once

#include "Platform/Setting.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class EditorBridge;
class Messages;
class Prefs;
class SheetHost;

// The General pane's own settings, until the features that read them declare them beside their code.
namespace GeneralSettings {
// Written by the meeting prompt when it is switched; the pane only reads it.
inline const Setting<bool> offerToRecord{"meetings.offerToRecord", false};
// Read by the crash reporter at launch.
inline const Setting<bool> alwaysSendCrashes{"crash.alwaysSend", false};
} // namespace GeneralSettings

// The General pane's state and what its controls do: the library folder for the next launch, the editor's
// text size, the tour, the meeting offer and the crash-report choice. Each control's value is read from the
// settings when the pane is made and written the moment it changes; the pane does not follow the settings
// afterwards.
// Thread: main thread only. Failure: a folder Velt may not write to is refused with a sentence in
// libraryProblem() and nothing stored; the editor's and the meeting switch's failures are theirs to report.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
public:
    // Turns the meeting offer on or off and answers whether it is on now (calendar access may be refused).
    using MeetingSwitch = std::function<QFuture<bool>(bool on)>;

    // The text-size slider: 0.85 to 1.4 in steps of 0.05.
    static constexpr double smallestScale = 0.85;
    static constexpr double scaleStep = 0.05;
    static constexpr int scaleSteps = 11;

    // `libraryRoot`: the folder the running library has open. `editor` may be null (no editor page).
    GeneralSettingsModel(Prefs &prefs, Messages &messages, SheetHost &sheets, const QString &libraryRoot,
                         EditorBridge *editor, MeetingSwitch meetings, QObject *parent = nullptr);

    // The library in use now, not the one chosen for the next launch.
    const QString &libraryFolder() const { return m_libraryFolder; }
    // The chooser's answer (nothing: cancelled). A folder Velt may write to is stored for the next launch and
    // announced in the status line, also when it is the one in use; any other is refused.
    void chooseLibrary(const std::optional<QString> &chosen);
    // Why the last chosen folder was refused; cleared by the next choice.
    const std::optional<QString> &libraryProblem() const { return m_libraryProblem; }

    double fontScale() const { return m_fontScale; }
    // The slider's position nearest to the scale (0 … scaleSteps).
    int fontScaleStep() const;
    // Stores the step's scale and hands it to the editor page, which applies it without waiting for a load.
    void setFontScaleStep(int step);

    // Raises the tour sheet; whether it was seen before stays as it is.
    void showTour();

    bool offerMeetings() const { return m_offerMeetings; }
    // Asks the meeting switch unless the stored value already says so; the toggle then shows its answer.
    void setOfferMeetings(bool on);

    bool alwaysSendCrashes() const { return m_alwaysSendCrashes; }
    void setAlwaysSendCrashes(bool on);

Q_SIGNALS:
    void libraryProblemChanged();
    void offerMeetingsChanged();

private:
    Prefs &m_prefs;
    Messages &m_messages;
    SheetHost &m_sheets;
    EditorBridge *m_editor;
    MeetingSwitch m_meetings;
    QString m_libraryFolder;
    std::optional<QString> m_libraryProblem;
    double m_fontScale;
    bool m_offerMeetings;
    bool m_alwaysSendCrashes;
};
