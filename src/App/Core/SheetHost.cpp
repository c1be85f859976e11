#include "App/Core/SheetHost.h"

std::optional<SheetHost::Shown> SheetHost::sheetFor(const Requests &requests)
{
    if (requests.crashReportPending)
        return Shown{Kind::crashReport, std::nullopt};
    if (requests.askingConsent)
        return Shown{Kind::recordingConsent, std::nullopt};
    if (requests.recordingRecoverable)
        return Shown{Kind::recoverRecording, std::nullopt};
    if (requests.audioChoices > 0)
        return Shown{Kind::audioChoice, std::nullopt};
    if (requests.activeSheet)
        return Shown{Kind::app, requests.activeSheet};
    return std::nullopt;
}

QString SheetHost::title(const Shown &shown)
{
    switch (shown.kind) {
    case Kind::crashReport:
        return QStringLiteral("Velt Quit Unexpectedly");
    case Kind::recordingConsent:
        return QStringLiteral("Record This Meeting?");
    case Kind::recoverRecording:
        return QStringLiteral("Recover Recording");
    case Kind::audioChoice:
        return QStringLiteral("Keep the Audio?");
    case Kind::app:
        break;
    }
    switch (shown.sheet.value_or(AppSheet::feedback)) {
    case AppSheet::oneNoteImport:
        return QStringLiteral("Import Notebooks");
    case AppSheet::markdownImport:
        return QStringLiteral("Import Markdown");
    case AppSheet::tour:
        return QStringLiteral("Tour");
    case AppSheet::templates:
        return QStringLiteral("Save as Template");
    case AppSheet::claudeSetup:
        return QStringLiteral("Set Up AI");
    case AppSheet::shortcuts:
        return QStringLiteral("Keyboard Shortcuts");
    case AppSheet::feedback:
        return QStringLiteral("Feedback");
    }
    return {};
}

template <class T>
void SheetHost::set(T &slot, const T &value)
{
    const std::optional<Shown> before = shown();
    slot = value;
    if (shown() != before)
        Q_EMIT shownChanged();
}

void SheetHost::setActiveSheet(const std::optional<AppSheet> &sheet) { set(m_requests.activeSheet, sheet); }
void SheetHost::setCrashReportPending(bool pending) { set(m_requests.crashReportPending, pending); }
void SheetHost::setAskingConsent(bool asking) { set(m_requests.askingConsent, asking); }
void SheetHost::setRecordingRecoverable(bool recoverable) { set(m_requests.recordingRecoverable, recoverable); }
void SheetHost::setAudioChoices(int count) { set(m_requests.audioChoices, count); }

void SheetHost::dismiss(const Shown &shown)
{
    switch (shown.kind) {
    case Kind::crashReport:
        setCrashReportPending(false);
        break;
    case Kind::recordingConsent:
        setAskingConsent(false);
        break;
    case Kind::recoverRecording:
    case Kind::audioChoice:
        break;
    case Kind::app:
        setActiveSheet(std::nullopt);
        break;
    }
}
