#include "App/Commands/PlannedFeatures.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SceneRegistry.h"
#include "App/Core/SheetHost.h"

namespace PlannedFeatures {

void registerWith(AppServices &services)
{
    registerCommands(services.commands, services.messages);
    registerSheets(services.sheets);
    registerScenes(services.scenes);
}

void registerCommands(CommandRegistry &commands, Messages &messages)
{
    auto plan = [&](CommandRegistry::Command command, const char *feature, CommandRule runsWhen = {}) {
        commands.plan(std::move(command), QString::fromUtf8(feature), messages, std::move(runsWhen));
    };
    // File: import (the export submenus come with the exporter).
    plan({.id = "file.import", .title = "Bring Your Notes…", .shortcut = "Ctrl+Shift+I", .place = {"File", {}, 300},
          .paletteRank = 310},
         "Importing notes");

    // Page: the open page's group.
    plan({.id = "ai.runPass", .title = "Run AI Pass Now", .shortcut = "Ctrl+Alt+P", .place = {"Page", {}, 400},
          .paletteRank = 130, .paletteTitle = "AI: Run a Pass Now", .enabledWhen = Enabled::withOpenPage},
         "The AI pass");
    plan({.id = "recording.toggle", .title = "Start Recording", .shortcut = "Ctrl+Alt+R", .place = {"Page", {}, 410},
          .paletteRank = 320, .enabledWhen = Enabled::withOpenPage},
         "Recording");
    plan({.id = "layer.next", .title = "Next Layer (Raw / Side by Side / Clean)", .shortcut = "Alt+Shift+L",
          .place = {"Page", {}, 420}, .enabledWhen = Enabled::withOpenPage},
         "Editor layers");
    plan({.id = "ai.accept", .title = "Accept Clean Version", .place = {"Page", {}, 440}, .paletteRank = 210,
          .enabledWhen = Enabled::withOpenPage},
         "The clean version");
    plan({.id = "ai.undoAccept", .title = "Undo Accept", .place = {"Page", {}, 450}, .enabledWhen = Enabled::withOpenPage},
         "The clean version");

    // View, and palette rows in no menu.
    plan({.id = "view.shortcuts", .title = "Keyboard Shortcuts", .shortcut = "Ctrl+/", .place = {"View", {}, 110},
          .paletteRank = 390},
         "The keyboard shortcuts sheet");
    plan({.id = "view.tour", .title = "Guided Tour", .place = {"View", {}, 120}}, "The guided tour");
    plan({.id = "layer.raw", .title = "Show Raw Layer", .paletteRank = 180}, "Editor layers");
    plan({.id = "layer.split", .title = "Show Side by Side", .paletteRank = 190}, "Editor layers");
    plan({.id = "layer.polished", .title = "Show Clean Layer", .paletteRank = 200}, "Editor layers");
    plan({.id = "ai.followUp", .title = "Draft Follow-up Email", .paletteRank = 140}, "Follow-up drafts",
         Enabled::withOpenPage);

    // Help.
    plan({.id = "help.tour", .title = "Guided Tour", .place = {"Help", {}, 20}, .paletteRank = 400,
          .paletteTitle = "Show the Guided Tour"},
         "The guided tour");
    plan({.id = "help.feedback", .title = "Send Feedback…", .place = {"Help", {}, 30}, .paletteRank = 150},
         "Sending feedback");
}

void registerSheets(SheetHost &sheets)
{
    // The standing requests come first, in this order; the recorder answers its own two.
    sheets.add({.id = "crashReport", .title = "Velt Quit Unexpectedly", .priority = 40});
    sheets.add({.id = "recordingConsent", .title = "Record This Meeting?", .priority = 30});
    sheets.add({.id = "recoverRecording", .title = "Recover Recording", .priority = 20, .closingAnswers = false});
    sheets.add({.id = "audioChoice", .title = "Keep the Audio?", .priority = 10, .closingAnswers = false});
    // The application's own.
    sheets.add({.id = "oneNoteImport", .title = "Import Notebooks"});
    sheets.add({.id = "markdownImport", .title = "Import Markdown"});
    sheets.add({.id = "tour", .title = "Tour"});
    sheets.add({.id = "claudeSetup", .title = "Set Up AI"});
    sheets.add({.id = "shortcuts", .title = "Keyboard Shortcuts"});
    sheets.add({.id = "feedback", .title = "Feedback"});
    sheets.add({.id = "eventEditor", .title = "Add to Calendar"});
}

void registerScenes(SceneRegistry &scenes)
{
    scenes.add({"connect-ai", QStringLiteral("Connect your AI"), {860, 620}, {780, 560}});
    scenes.add({"onboarding", QStringLiteral("Getting Started"), {880, 680}, {}});
    scenes.add({"transcript", QStringLiteral("Transcript"), {420, 560}, {}});
    scenes.add({"bring-notes", QStringLiteral("Bring Your Notes"), {880, 640}, {}});
}

} // namespace PlannedFeatures
