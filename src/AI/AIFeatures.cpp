#include "AI/AIFeatures.h"

#include "AI/CleanView/LayerChoice.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Service/AIService.h"
#include "AI/Settings/AISettingsController.h"
#include "App/Core/AppServices.h"
#include "App/Shell/AppModel.h"

AIFeatures::AIFeatures(AppModel &model, AppServices &services, QObject *parent)
    : QObject(parent), m_model(model), m_services(services)
{
    m_service = new AIService(model, services, {}, this);
    m_settings = new AISettingsController({m_service->claude(), services.prefs, services.messages, services.commands,
                                           services.transport, m_service->aiKeys()}, this);
    m_engine = new ProactiveEngine(model, m_service->claude(), this);
    m_cleanVersion = new CleanVersionFeature(model, services.commands, this);
    m_cleanVersion->follow(*m_engine);
    m_layers = new LayerChoice(services.prefs, services.commands, this);
}

AIFeatures::~AIFeatures() = default;
