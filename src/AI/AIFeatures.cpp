#include "AI/AIFeatures.h"

#include "AI/Panel/CallQuestions.h"
#include "AI/Panel/RemovedPacks.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Service/AIService.h"
#include "AI/Settings/AISettingsController.h"
#include "App/Core/AppServices.h"
#include "App/Core/Lifecycle.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"

AIFeatures::AIFeatures(AppModel &model, AppServices &services, QObject *parent)
    : QObject(parent), m_model(model), m_services(services)
{
    m_service = new AIService(model, services, {}, this);
    m_settings = new AISettingsController({m_service->claude(), services.prefs, services.messages, services.commands,
                                           services.transport, m_service->aiKeys()}, this);
    m_engine = new ProactiveEngine(model, m_service->claude(), this);
    m_cleanVersion = new CleanVersionFeature(model, services.commands, this);
    m_callQuestions = new NoCallQuestions(this);
    // Once the library has been read: a notebook's note type that is no longer offered would otherwise stay
    // checked in its menu and steer its pages' passes.
    services.lifecycle.addStartStep(QStringLiteral("removed note types"), [&model] {
        RemovedPacks::clear(model.library().snapshot(), model.operations(), model.messages());
    });
}

AIFeatures::~AIFeatures() = default;
