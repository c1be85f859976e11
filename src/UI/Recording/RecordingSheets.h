#pragma once

#include "Media/RecordingManifest.h"

#include <QDialog>
#include <QFuture>
#include <QLocale>
#include <QTimeZone>

#include <functional>
#include <optional>

class AppModel;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class RecordingController;
class ViewHost;
struct ThemePalette;

// The recorder's three questions as window-modal sheets: a title in the accent, a message, and two buttons of
// which the right-hand one answers Return. Only the consent sheet can be cancelled (Escape, closing); the other
// two stay up until one of their buttons made the recorder take its offer back.
// Thread: main thread only. Failure: none of their own; the recorder reports what its answers lead to.

// "Record this meeting": asks before a recording starts.
class ConsentSheet : public QDialog {
    Q_OBJECT
public:
    ConsentSheet(RecordingController &recorder, const ThemePalette &palette, QWidget *parent = nullptr);

    QCheckBox *dontShowAgain() const { return m_dontShowAgain; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *startButton() const { return m_start; }

    void reject() override;

private:
    RecordingController &m_recorder;
    QCheckBox *m_dontShowAgain;
    QPushButton *m_cancel;
    QPushButton *m_start;
};

// "Recover the recording?": a recording a quit or crash left behind.
class RecoverRecordingSheet : public QDialog {
    Q_OBJECT
public:
    struct Answers {
        std::function<void()> recover;
        std::function<void()> discard;
    };
    RecoverRecordingSheet(const AppModel &model, RecordingManifest manifest, Answers answers, const ThemePalette &palette,
                          QWidget *parent = nullptr);

    // The recording's length and start, and what Recover will do, by whether its transcript reached a note;
    // `title` is the page's title now, none when the page is gone. `lasted`, how long a recording that never
    // stopped went on, adds how much of it recovery brings back when that falls short.
    static QString message(const RecordingManifest &manifest, const std::optional<QString> &title,
                           const QLocale &locale = QLocale(), const QTimeZone &zone = QTimeZone::systemTimeZone(),
                           std::optional<double> lasted = std::nullopt);

    // The next leftover, offered in the same sheet.
    void setManifest(RecordingManifest manifest, std::optional<double> lasted = std::nullopt);
    const RecordingManifest &manifest() const { return m_manifest; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *discardButton() const { return m_discard; }
    QPushButton *recoverButton() const { return m_recover; }

    void reject() override {}

private:
    void showMessage();

    const AppModel &m_model;
    RecordingManifest m_manifest;
    std::optional<double> m_lasted;
    QLabel *m_message;
    QPushButton *m_discard;
    QPushButton *m_recover;
};

// "Keep the audio?": a finished recording whose audio waits for the user's choice.
class AudioChoiceSheet : public QDialog {
    Q_OBJECT
public:
    struct Answers {
        std::function<void(const RecordingManifest &)> done;
        std::function<QFuture<std::optional<QString>>(const RecordingManifest &)> keepAudio;
    };
    AudioChoiceSheet(const AppModel &model, RecordingManifest manifest, Answers answers, const ThemePalette &palette,
                     QWidget *parent = nullptr);

    // Where the transcript is and the length of the audio; no date.
    static QString message(const RecordingManifest &manifest, const std::optional<QString> &title);

    // The next choice, offered in the same sheet, not saving.
    void setManifest(RecordingManifest manifest);
    const RecordingManifest &manifest() const { return m_manifest; }
    bool saving() const { return m_saving; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *leftButton() const { return m_left; }
    QPushButton *keepButton() const { return m_keep; }
    QProgressBar *busy() const { return m_busy; }

    void reject() override {}

private:
    void showMessage();
    void setSaving(bool saving);

    const AppModel &m_model;
    Answers m_answers;
    RecordingManifest m_manifest;
    bool m_saving = false;
    QLabel *m_message;
    QPushButton *m_left;
    QProgressBar *m_busy;
    QPushButton *m_keep;
};

namespace RecordingSheets {

// The three sheets in place of their placeholders, following the recorder's offers, and the save panel of
// kept audio.
void install(ViewHost &host, AppModel &model, RecordingController &recorder);

// The save panel of kept audio: window-modal over `parent`, opening in `folder` with `name` filled in, only
// MPEG-4 audio; the chosen file (always ending ".m4a"), or none when the user cancelled.
QFuture<std::optional<QString>> chooseAudioFile(QWidget *parent, const QString &folder, const QString &name);
const QString &savePanelMessage();

} // namespace RecordingSheets
