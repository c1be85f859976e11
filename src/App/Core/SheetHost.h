#pragma once

#include "App/Core/AppSheet.h"

#include <QObject>

#include <optional>

// The main window's one sheet at a time: which sheet shows for the requests standing now, and what
// closing it clears. A crash report comes first, then the recording consent, a recording's recovery, the
// audio choice for the first finished recording (never while a recovery waits), then the application's
// own sheets. Later features raise their requests here; their sheets' contents come with them.
// Main thread only.
class SheetHost : public QObject {
    Q_OBJECT
public:
    enum class Kind { crashReport, recordingConsent, recoverRecording, audioChoice, app };
    struct Shown {
        Kind kind;
        std::optional<AppSheet> sheet; // only for Kind::app
        bool operator==(const Shown &) const = default;
    };
    struct Requests {
        bool crashReportPending = false;
        bool askingConsent = false;
        bool recordingRecoverable = false;
        int audioChoices = 0;
        std::optional<AppSheet> activeSheet;
    };

    using QObject::QObject;

    static std::optional<Shown> sheetFor(const Requests &requests);
    // The title of a sheet whose content is not built yet, which shows with only a "Close" button.
    static QString title(const Shown &shown);

    const Requests &requests() const { return m_requests; }
    std::optional<Shown> shown() const { return sheetFor(m_requests); }

    void setActiveSheet(const std::optional<AppSheet> &sheet);
    void setCrashReportPending(bool pending);
    void setAskingConsent(bool asking);
    void setRecordingRecoverable(bool recoverable);
    void setAudioChoices(int count);
    // The user closed the sheet: what it stood for is answered. A recovery or audio choice is answered by
    // the recorder itself, so closing those clears nothing here.
    void dismiss(const Shown &shown);

Q_SIGNALS:
    void shownChanged();

private:
    template <class T>
    void set(T &slot, const T &value);

    Requests m_requests;
};
