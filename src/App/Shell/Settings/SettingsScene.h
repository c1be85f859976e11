#pragma once

#include "App/Shell/Settings/GeneralSettingsModel.h"

#include <QString>

#include <memory>

class AppearanceSettings;
struct AppServices;
class EditorBridge;
class LibrarySession;
class SearchIndexSession;
class SearchSettingsModel;

// The Settings window's side in the model: its scene and the "Settings…" command, and the state of its own
// panes, made afresh each time the window is made (a pane reads its settings then and not again).
// Thread: main thread only. Failure: none of its own; the panes' models say theirs.
class SettingsScene {
public:
    static inline const QString sceneID = QStringLiteral("settings");

    SettingsScene(LibrarySession &library, SearchIndexSession &index, AppearanceSettings &appearance,
                  EditorBridge *editor, AppServices &services);

    // The scene, "Settings…" (Ctrl+,) at the end of the Edit menu, which opens it.
    void registerWith(AppServices &services);

    std::unique_ptr<GeneralSettingsModel> makeGeneral() const;
    std::unique_ptr<SearchSettingsModel> makeSearch() const;
    AppearanceSettings &appearance() const { return m_appearance; }

    // What turns the meeting offer on and off; until the calendar's feature installs its own, turning it on
    // says the feature is not available and leaves it off.
    void setMeetingSwitch(GeneralSettingsModel::MeetingSwitch meetings) { m_meetings = std::move(meetings); }

private:
    LibrarySession &m_library;
    SearchIndexSession &m_index;
    AppearanceSettings &m_appearance;
    EditorBridge *m_editor;
    AppServices &m_services;
    GeneralSettingsModel::MeetingSwitch m_meetings;
};
