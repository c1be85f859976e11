/*
 * Maps the current option and step id to an action: on the main button (`primary`), on arrival at
 * a step (`entered`) and on coming back to it (`returned`). Step ids such as "signin", "model" and
 * "test" recur across options, so the option's own cases are tested before the shared ones. The
 * work itself is done by the controller or by the `routes` callbacks.
 */
#include "AI/Setup/SetupStepActions.h"

#include "AI/Setup/AISetupController.h"
#include "Platform/OffThread.h"

namespace {

// An unset route makes the action do nothing instead of throwing `std::bad_function_call`.
void call(const std::function<void()> &operation)
{
    if (operation)
        operation();
}

} // namespace

void SetupStepActions::openThenAdvance(const QString &address)
{
    // An address without a scheme is not opened, but the step advances all the same.
    const QUrl url(address, QUrl::StrictMode);
    if (!address.isEmpty() && url.isValid() && !url.scheme().isEmpty() && m_setup.services().open)
        m_setup.services().open(url);
    m_setup.advance();
}

void SetupStepActions::primary()
{
    const std::optional<SetupOptionID> option = m_setup.optionID();
    const std::optional<ConnectHelp::Step> step = m_setup.step();
    if (!option || !step)
        return;
    // Cleared before the action, so that a problem the action reports isn't wiped afterwards.
    m_setup.setProblem(std::nullopt);
    const QString &id = step->id;
    if (*option == SetupOptionID::chatgpt) {
        if (id == QLatin1String("install"))
            return call(routes.runInstall);
        if (id == QLatin1String("signin"))
            return call(routes.startSignIn);
        if (id == QLatin1String("test"))
            return call(routes.runChatGPTTest);
    }
    if (*option == SetupOptionID::custom && id == QLatin1String("name"))
        return m_setup.nameEntered();
    if (*option == SetupOptionID::ollama) {
        if (id == QLatin1String("download"))
            return openThenAdvance(step->link.value_or(QString()));
        if (id == QLatin1String("install"))
            return m_setup.advance();
        if (id == QLatin1String("detect"))
            return call(routes.checkOllamaNow);
        // Must come before the plain "model" case, which would start a download even though an
        // installed model is on offer.
        if (id == QLatin1String("model") && m_setup.installedOffer())
            return m_setup.useInstalledModel();
        if (id == QLatin1String("model"))
            return call(routes.startPull);
        if (id == QLatin1String("test"))
            return call(routes.runOllamaTest);
    }
    if (id == QLatin1String("signin")) {
        const std::optional<ConnectHelp::Provider> entry = m_setup.provider();
        // The step's own link wins, then the provider's key page; with neither, nothing opens and
        // the setup just advances.
        return openThenAdvance(step->link ? *step->link : entry ? entry->keyPage.value_or(QString()) : QString());
    }
    if (id == QLatin1String("paste")) {
        const std::shared_ptr<SetupPasteboard> &board = m_setup.services().pasteboard;
        return m_setup.consider(board ? board->string().value_or(QString()) : QString(), true);
    }
    if (id == QLatin1String("address"))
        return m_setup.addressEntered();
    if (id == QLatin1String("model"))
        return m_setup.modelChosen();
    if (id == QLatin1String("test"))
        return m_setup.runKeyTest();
    m_setup.advance();
}

void SetupStepActions::entered(SetupOptionID option, const QString &stepID)
{
    // Tests start without a press. `primary` reads the option and step from the controller, not
    // from these arguments, so the controller must already be on this step.
    if (stepID == QLatin1String("test"))
        return primary();
    if (option == SetupOptionID::chatgpt && stepID == QLatin1String("signin")) {
        const SetupServices &services = m_setup.services();
        if (!services.check)
            return;
        // Remembered to recognise a late answer: if the generation has changed by then, the result
        // is dropped and can't move the user off another step.
        const int generation = m_setup.generation();
        OffThread::then(&m_setup, services.check(AIProviderKind::codex), [this, generation](ClaudeCLI::Status status) {
            // Someone already signed in skips ahead to the test; any other status leaves the
            // sign-in step showing.
            if (generation == m_setup.generation() && std::holds_alternative<ClaudeCLI::Ready>(status))
                m_setup.go(QStringLiteral("test"));
        });
        return;
    }
    if (option == SetupOptionID::ollama && (stepID == QLatin1String("install") || stepID == QLatin1String("detect")))
        return call(routes.startOllamaPolling);
    if (option == SetupOptionID::custom && stepID == QLatin1String("model"))
        return m_setup.fetchModels();
}

void SetupStepActions::returned(SetupOptionID option, const QString &stepID)
{
    // Unlike `entered`, this includes "download", the step whose button sends the user out to a
    // web page.
    if (option == SetupOptionID::ollama &&
        (stepID == QLatin1String("download") || stepID == QLatin1String("install") || stepID == QLatin1String("detect")))
        call(routes.startOllamaPolling);
}
