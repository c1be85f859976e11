/*
 * Holds what the Settings panes need and builds a fresh model for each on request, handing
 * ownership to the caller. The references and the editor pointer are borrowed, so their objects
 * must outlive the scene and the models it makes.
 */
#include "App/Shell/Settings/SettingsScene.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Messages.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/Settings/SearchSettingsModel.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "Storage/LibraryStore.h"

SettingsScene::SettingsScene(LibrarySession &library, SearchIndexSession &index, AppearanceSettings &appearance,
                             EditorBridge *editor, AppServices &services)
    : m_library(library), m_index(index), m_appearance(appearance), m_editor(editor), m_services(services)
{
    m_meetings = [&messages = services.messages](bool on) {
        if (on)
            messages.setStatusMessage(CommandRegistry::notAvailable(SettingsTexts::meetingFeature));
        // Already finished, so the model gets its answer without a wait and shows the offer as off
        // again.
        return QtFuture::makeReadyFuture(false);
    };
}

std::unique_ptr<GeneralSettingsModel> SettingsScene::makeGeneral() const
{
    // The switch is copied into the model; one installed later reaches only models made after it.
    return std::make_unique<GeneralSettingsModel>(m_services.prefs, m_services.messages, m_services.sheets,
                                                  m_library.store().root(), m_editor, m_meetings);
}

std::unique_ptr<SearchSettingsModel> SettingsScene::makeSearch() const
{
    return std::make_unique<SearchSettingsModel>(m_services.prefs, m_index);
}
