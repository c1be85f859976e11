#pragma once

#include "UI/DesktopOpener.h"

#include <QWidget>

#include <functional>

class AppModel;
class LevelBars;
class QAbstractButton;
class QAccessibleEvent;
class QLabel;
class QTimer;
class RecordingController;

// A notice cut to one line at its end, its whole text as help.
class OneLineNotice : public QWidget {
    Q_OBJECT
public:
    explicit OneLineNotice(const QColor &colour = {}, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_colour;
};

// The start of the bottom bar while the recorder is busy: "Starting the recording…"; the recording row (red
// dot, elapsed time, both level meters, Stop, "Show transcript" and the recorder's notices); "Finishing the
// recording…". While idle it takes no room, unless the microphone was refused, when it says so with a way to
// the sound settings and a close button. The time is redrawn every second and the meters ten times a second,
// only while recording. Its accessible name says what it shows, and every change of it is announced.
// Thread: main thread only. Failure: none of its own; a sound settings program that can't be started is logged.
class RecordingIndicator : public QWidget {
    Q_OBJECT
public:
    // `announce` takes the indicator's accessibility events (assistive technology by default).
    using Announce = std::function<void(QAccessibleEvent *)>;
    RecordingIndicator(AppModel &model, RecordingController &recorder, ProgramStarter start = &startDetachedProgram,
                       Announce announce = {}, QWidget *parent = nullptr);

    // What assistive technology reads as the indicator's name.
    QString announcement() const { return m_announcement; }

    QWidget *deniedRow() const { return m_deniedRow; }
    QLabel *startingText() const { return m_starting; }
    QWidget *finishingRow() const { return m_finishingRow; }
    QWidget *recordingRow() const { return m_recordingRow; }
    QLabel *timeText() const { return m_time; }
    LevelBars *microphoneMeter() const { return m_micMeter; }
    LevelBars *callMeter() const { return m_callMeter; }
    QAbstractButton *stopButton() const { return m_stop; }
    QAbstractButton *showTranscriptButton() const { return m_showTranscript; }
    QWidget *listeningBadge() const { return m_badge; }
    OneLineNotice *microphoneProblem() const { return m_micProblem; }
    OneLineNotice *callSilentNotice() const { return m_callSilent; }
    OneLineNotice *deniedNotice() const { return m_deniedText; }
    QAbstractButton *openSettingsButton() const { return m_openSettings; }
    QAbstractButton *closeButton() const { return m_close; }
    QTimer *timeTick() const { return m_timeTick; }
    QTimer *levelTick() const { return m_levelTick; }

    void refresh();
    // What the two ticks do: the time since the start, and the meters from the capture's levels.
    void refreshTime();
    void refreshLevels();

private:
    void announce(const QString &name);

    AppModel &m_model;
    RecordingController &m_recorder;
    ProgramStarter m_start;
    Announce m_announce;
    QString m_announcement;

    QWidget *m_deniedRow;
    OneLineNotice *m_deniedText;
    QAbstractButton *m_openSettings;
    QAbstractButton *m_close;
    QLabel *m_starting;
    QWidget *m_finishingRow;
    QWidget *m_recordingRow;
    QLabel *m_time;
    LevelBars *m_micMeter;
    LevelBars *m_callMeter;
    QAbstractButton *m_stop;
    QAbstractButton *m_showTranscript;
    QWidget *m_badge;
    OneLineNotice *m_micProblem;
    OneLineNotice *m_callSilent;
    QTimer *m_timeTick;
    QTimer *m_levelTick;
};
