#include "AI/AIFeatures.h"

#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Service/AIService.h"
#include "App/Core/AppServices.h"
#include "App/Shell/AppModel.h"

AIFeatures::AIFeatures(AppModel &model, AppServices &services, QObject *parent)
    : QObject(parent), m_model(model), m_services(services)
{
    m_service = new AIService(model, services, {}, this);
    m_cleanVersion = new CleanVersionFeature(model, services.commands, this);
}

AIFeatures::~AIFeatures() = default;
