/*
 * Sets up the outbox and makes the forms that send through it. The constructor builds the outbox
 * before it calls `registerWith`, whose start step copies the outbox pointer. An empty endpoint
 * becomes the one `FeedbackPayloads` gives. `newCard` asks for the provider at the moment a form
 * is made.
 */
#include "App/Feedback/FeedbackFeature.h"

#include "App/Core/AppServices.h"
#include "App/Feedback/FeedbackCard.h"
#include "App/Feedback/FeedbackPayloads.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Storage/LibraryStore.h"

#include <QDir>

FeedbackFeature::FeedbackFeature(AppModel &model, AppServices &services, Provider provider, Outbox outbox,
                                 QObject *parent)
    : QObject(parent), m_model(model), m_provider(std::move(provider)),
      m_outbox(new FeedbackOutbox(outbox.folder,
                                  outbox.endpoint.isEmpty() ? FeedbackPayloads::endpoint() : outbox.endpoint,
                                  services.clock, std::move(outbox.post), this))
{
    registerWith(services);
}

FeedbackFeature::~FeedbackFeature() = default;

std::shared_ptr<FeedbackCard> FeedbackFeature::newCard() const
{
    return FeedbackCard::make({
        .outbox = m_outbox,
        .library = [model = QPointer<AppModel>(&m_model)] {
            // A card may outlive the model, so the model is held weakly; an empty root makes
            // `scrub` skip its library step.
            return model ? model->library().store().root() : QString();
        },
        .provider = m_provider ? m_provider() : std::nullopt,
        .mail = m_mail,
        .home = QDir::homePath(),
    });
}
