#pragma once

// The AI pane's controller over an AI service of the test's own (settings, memory keyring, fake sessions),
// with the status line and the commands it reads.

#include "AI/Backends/AIKeys.h"
#include "AI/Service/ServiceFixture.h"
#include "AI/Settings/AISettingsController.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/Messages.h"
#include "App/Core/SceneRegistry.h"

#include <QFile>

struct AISettingsFixture : ServiceFixture {
    Messages messages;
    CommandRegistry commands;
    SceneRegistry scenes;
    // Where the controller keeps keys: the service's memory keyring unless the test hands in another.
    KeychainStore keys;
    std::unique_ptr<AISettingsController> settings;

    explicit AISettingsFixture(std::optional<KeychainStore> keyring = std::nullopt) : keys(keyring.value_or(aiKeys))
    {
        // No probe of Ollama leaves the test's own server.
        prefs.set(QStringLiteral("ai.ollama.host"), endpoint.base().toString());
        commands.add({.id = "ai.runPass", .title = "Run AI Pass Now", .shortcut = "Ctrl+Alt+P"});
        make();
    }

    // A controller reading the settings as they stand now, as a newly opened pane does.
    void make()
    {
        settings.reset();
        settings = std::make_unique<AISettingsController>(
            AISettingsController::Setup{*claude, prefs, messages, commands, transport, keys, scenes});
        settings->open();
    }

    // The settings file as it is on disk once every change so far is written.
    QByteArray settingsFile()
    {
        prefs.flush();
        QFile file(prefs.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
