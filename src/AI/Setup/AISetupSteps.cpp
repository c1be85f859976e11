// The setup's steps once a route is chosen: moving between them, what the current one shows, and the help
// mail a stuck user can send.
#include "AI/Setup/AISetupController.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/ModelChoice.h"
#include "AI/Service/YourAIs.h"
#include "App/Feedback/Feedback.h"
#include "App/Feedback/FeedbackPayloads.h"
#include "Platform/BuildFlavor.h"
#include "Platform/KeyFormats.h"
#include "Platform/ProductSite.h"

#include <QRegularExpression>
#include <QSysInfo>

// Jumps straight to the step with this id. With no option chosen, or an id the provider doesn't
// have, nothing changes and no signal goes out.
void AISetupController::go(const QString &stepID)
{
    const std::optional<ConnectHelp::Provider> entry = provider();
    if (!entry)
        return;
    for (qsizetype i = 0; i < entry->steps.size(); ++i) {
        if (entry->steps[i].id != stepID)
            continue;
        // A jump to index 3 marks steps 0, 1 and 2 as completed. Marks that later steps already
        // carry are left in place.
        for (qsizetype before = 0; before < i; ++before)
            m_completed.insert(entry->steps[before].id);
        m_stepIndex = int(i);
        // The old problem and notice go before enterStep() runs, so whatever the new step's entry
        // action reports isn't wiped.
        setProblem(std::nullopt);
        setNotice(std::nullopt);
        Q_EMIT stepChanged();
        enterStep();
        return;
    }
}

// Completes the current step and enters the next one. On the last step only the completed mark is
// new: the index, problem and notice stay, and the entry action isn't run again.
void AISetupController::advance()
{
    const std::optional<ConnectHelp::Step> current = step();
    m_completed.insert(current ? current->id : QString());
    const std::optional<ConnectHelp::Provider> entry = provider();
    // With four steps, index 2 moves on to 3; at index 3 the test 3 + 1 < 4 fails, and the signal
    // alone tells listeners about the new mark.
    if (entry && m_stepIndex + 1 < entry->steps.size()) {
        ++m_stepIndex;
        setProblem(std::nullopt);
        setNotice(std::nullopt);
        Q_EMIT stepChanged();
        enterStep();
    } else {
        Q_EMIT stepChanged();
    }
}

// Goes one step back, or to the list of options when there is no earlier step or the setup isn't
// in its steps stage.
void AISetupController::back()
{
    if (m_stage != Stage::steps)
        return chooseDifferent();
    stop();
    setProblem(std::nullopt);
    setNotice(std::nullopt);
    m_keyRoute->clearWarning();
    if (m_stepIndex <= 0)
        return chooseDifferent();
    --m_stepIndex;
    // The step returned to becomes the current one again, so it loses the completed mark it got
    // when it was passed.
    const std::optional<ConnectHelp::Step> current = step();
    if (current)
        m_completed.remove(current->id);
    Q_EMIT stepChanged();
    // Going back calls `returned` instead of `enter`, so a step's entry action doesn't start again
    // just because the user went back to it.
    if (current && m_optionID && m_actions.returned)
        m_actions.returned(*this, *m_optionID, current->id);
}

void AISetupController::chooseDifferent()
{
    stop();
    // The option is cleared before the signal, so listeners that ask provider() or step() already
    // get nothing. Without a chosen option the steps haven't changed, and no signal is sent.
    if (m_optionID) {
        m_optionID.reset();
        Q_EMIT stepChanged();
    }
    setProblem(std::nullopt);
    setStage(Stage::choose);
}

// Writes the note first, then runs the entry action if the setup was given one. A missing option
// is noted as "-" and a missing step as empty text, but neither runs an action.
void AISetupController::enterStep()
{
    const std::optional<ConnectHelp::Step> current = step();
    note(QStringLiteral("step ") + (m_optionID ? toRaw(*m_optionID) : QStringLiteral("-")) + QStringLiteral(" ▸ ") +
         (current ? current->id : QString()));
    if (current && m_optionID && m_actions.enter)
        m_actions.enter(*this, *m_optionID, current->id);
}

// Looks the provider up afresh on each call, with the option's raw id as the key into the help
// content. Callers get a copy, and nothing when no option is chosen or the lookup finds no entry.
std::optional<ConnectHelp::Provider> AISetupController::provider() const
{
    return m_optionID ? m_help.provider(toRaw(*m_optionID)) : std::nullopt;
}

// The range check is made here for all callers: an index outside the chosen provider's steps gives
// nothing instead of an invalid read.
std::optional<ConnectHelp::Step> AISetupController::step() const
{
    const std::optional<ConnectHelp::Provider> entry = provider();
    if (!entry || m_stepIndex < 0 || m_stepIndex >= entry->steps.size())
        return std::nullopt;
    return entry->steps[m_stepIndex];
}

// A name typed for the custom option wins over the one in the help content. Without an option the
// title is empty.
QString AISetupController::providerTitle() const
{
    if (m_optionID == SetupOptionID::custom && !m_customName.isEmpty())
        return m_customName;
    const std::optional<ConnectHelp::Provider> entry = provider();
    return entry ? entry->name : QString();
}

// The button's text depends on progress as well as on the step, so the special cases are tried
// before the text from the help content.
std::optional<QString> AISetupController::primaryLabel() const
{
    const std::optional<ConnectHelp::Step> current = step();
    if (!current)
        return std::nullopt;
    if (m_optionID == SetupOptionID::chatgpt && current->id == QLatin1String("signin") && m_signIn)
        return QStringLiteral("Check again");
    // A paused download is tested before an installed model, so resuming wins when both are true.
    if (m_optionID == SetupOptionID::ollama && current->id == QLatin1String("model") && downloadPaused())
        return QStringLiteral("Resume download");
    if (m_optionID == SetupOptionID::ollama && current->id == QLatin1String("model"))
        if (const std::optional<QString> installed = installedOffer())
            return QStringLiteral("Use ") + *installed + QStringLiteral(", already on this device");
    return fill(current->button);
}

// Replaces {model} and {size} from the recommendation. With none stored yet, "Get {model}" becomes
// "Get the model".
QString AISetupController::fill(const QString &text) const
{
    // Every step change fills each step's title for the rail and the pane's texts, and few hold a placeholder.
    if (!text.contains(u'{'))
        return text;
    QString out = text;
    const std::optional<OllamaModelChoice> model = m_recommendation ? m_recommendation->model : std::nullopt;
    out.replace(QStringLiteral("{model}"), model ? model->name : QStringLiteral("the model"));
    // The size comes from the first source there is: the model's own text, its download bytes, the
    // bytes the recommendation needs, and last a flat 3,000,000,000 bytes.
    QString size;
    if (model)
        size = model->sizeText.isEmpty() ? OllamaSetup::gb(model->downloadBytes) : model->sizeText;
    else
        size = OllamaSetup::gb(m_recommendation ? m_recommendation->neededBytes : 3'000'000'000);
    out.replace(QStringLiteral("{size}"), size);
    return out;
}

QString AISetupController::ollamaCost() const
{
    // Before a recommendation is stored, one is worked out for this call only and not kept. A
    // service that can't report memory or disk space counts as 0 bytes.
    const OllamaRecommendation recommendation = m_recommendation
        ? *m_recommendation
        : OllamaSetup::recommend(m_services.memoryBytes ? m_services.memoryBytes() : 0,
                                 m_services.freeDiskBytes ? m_services.freeDiskBytes() : 0, false, std::nullopt, m_help);
    const std::optional<ConnectHelp::Card> card = m_help.card(QStringLiteral("ollama"));
    QString cost = card ? card->cost : QStringLiteral("Free");
    // Once Ollama is among the user's connections the download no longer matters, so the text is
    // cut at its first comma: "Free, {size} download" would give "Free".
    if (YourAIs(m_prefs, m_aiKeys).list().contains(AIConnection::ollama()))
        return cost.section(QLatin1Char(','), 0, 0);
    return cost.replace(QStringLiteral("{size}"), OllamaSetup::gb(recommendation.neededBytes));
}

// Describes the connection that is active in the preferences, which need not be the option being
// set up.
std::optional<QString> AISetupController::modelLine() const
{
    return ModelChoice(m_prefs, m_help).line(AIConnection::active(AIConfig(m_prefs)));
}

// Matches a typed service name in two passes over the providers, exact first and loose second, so
// an exact match late in the list beats a loose one near its start.
std::optional<SetupOptionID> AISetupController::knownProvider(const QString &name) const
{
    const QString typed = name.trimmed().toLower();
    // One letter would be the start of too many names for the loose pass.
    if (typed.size() < 2)
        return std::nullopt;
    auto skipped = [](const ConnectHelp::Provider &p) {
        return p.id == QLatin1String("custom") || p.id == QLatin1String("websearch");
    };
    std::optional<QString> match;
    for (const ConnectHelp::Provider &p : m_help.providers) {
        if (!skipped(p) && (p.name.toLower() == typed || p.aliases.contains(typed))) {
            match = p.id;
            break;
        }
    }
    for (qsizetype i = 0; !match && i < m_help.providers.size(); ++i) {
        const ConnectHelp::Provider &p = m_help.providers[i];
        if (skipped(p))
            continue;
        // An alias may stand anywhere inside the typed text, but only if it has at least four
        // characters: "my openai key" matches an alias "openai", while "gpt" counts only in the
        // exact pass. The typed text is in lower case, so aliases must be too.
        const bool byAlias = std::any_of(p.aliases.begin(), p.aliases.end(), [&](const QString &alias) {
            return alias.size() > 3 && typed.contains(alias);
        });
        if (byAlias || p.name.toLower().startsWith(typed))
            match = p.id;
    }
    const std::optional<SetupOptionID> option = match ? setupOptionIDFromRaw(*match) : std::nullopt;
    // App Store builds answer with the OpenAI option where the name matched ChatGPT.
    if (option == SetupOptionID::chatgpt && BuildFlavor::appStore())
        return SetupOptionID::openai;
    return option;
}

// Gives the address, the fast model, the deep model and a display name for the chosen option, or
// nothing when the option has no preset.
std::optional<AISetupController::Endpoint> AISetupController::connection() const
{
    const std::optional<OpenAIPreset> preset = m_optionID ? SetupWords::presetOf(*m_optionID) : std::nullopt;
    if (!preset)
        return std::nullopt;
    if (m_optionID == SetupOptionID::custom) {
        // Strips spaces and tabs at both ends only, so a blank inside the model's name survives.
        // The custom option uses this one model as both fast and deep.
        static const QRegularExpression blanks(QStringLiteral("^[ \\t]+|[ \\t]+$"));
        const QString model = QString(m_customModel).remove(blanks);
        const QString host = QUrl(m_customBaseURL).host();
        // The display name falls back from the typed name to the host of the address, then to a
        // general phrase, so it is never empty.
        const QString who = !m_customName.isEmpty() ? m_customName
            : !host.isEmpty()                        ? host
                                                     : QStringLiteral("the service");
        return Endpoint{m_customBaseURL, model, model, who};
    }
    const std::optional<ConnectHelp::Provider> entry = provider();
    // Models listed in the help content take precedence over the preset's built-in ones; the
    // address is the preset's in either case.
    const bool listed = entry && entry->models;
    return Endpoint{preset->baseURL, listed ? entry->models->fast : preset->fast,
                    listed ? entry->models->deep : preset->deep, SetupWords::optionName(*m_optionID)};
}

// Works on the mail's body only. The recipient is added later by helpMailURL(), so removing
// addresses here can't remove it.
QString AISetupController::scrubbed(const QString &text) const
{
    // A person reads this mail: no key, no one's home folder, no address but the one it goes to.
    QString out = Feedback::withHomeReplaced(text, m_services.home, QStringLiteral("/home/USER"));
    out = FeedbackPayloads::scrub(out, QString());
    static const QRegularExpression email(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    return out.replace(email, QStringLiteral("[email removed]"));
}

AISetupController::HelpEmail AISetupController::helpEmail() const
{
    const std::optional<ConnectHelp::Step> current = step();
    QString where;
    // The index counts from 0 and the mail from 1, so index 1 is written as "2. " and the step's
    // title.
    if (current)
        where = QString::number(m_stepIndex + 1) + QStringLiteral(". ") + fill(current->title);
    else
        where = m_stage == Stage::connected ? QStringLiteral("connected") : QStringLiteral("choosing an option");
    const QStringList lines{
        QStringLiteral("Hello Velt team,"),
        QString(),
        QStringLiteral("I need help connecting my AI."),
        QString(),
        QStringLiteral("What happened (add anything that helps):"),
        QString(),
        QString(),
        QStringLiteral("— Setup details —"),
        QStringLiteral("Velt version: ") + Feedback::appVersion(),
        QStringLiteral("System: ") + QSysInfo::prettyProductName(),
        QStringLiteral("Chosen option: ") + (m_optionID ? providerTitle() : QStringLiteral("none chosen yet")),
        QStringLiteral("Step: ") + where,
        QStringLiteral("Last error: ") + m_lastError.value_or(QStringLiteral("none")),
    };
    // Keys are redacted after the lines are joined, so the last error and a custom name are
    // covered as well as the fixed lines.
    return HelpEmail{QStringLiteral("Help connecting my AI"),
                     scrubbed(KeyFormats::redactKeys(lines.join(QLatin1Char('\n')), keysInPlay()))};
}

QString AISetupController::supportAddress() { return QStringLiteral("help@") + ProductSite::host(); }

QUrl AISetupController::helpMailURL() const
{
    const HelpEmail mail = helpEmail();
    // What a query may hold unescaped, less the characters that would start another field.
    const QByteArray keep = "!$'()*,;:@/";
    // Line breaks in a mailto body are written as CR LF, so each newline is widened before
    // escaping. An "&" in the text becomes %26 and can't end the body early.
    QByteArray encoded = "mailto:" + supportAddress().toUtf8() + "?subject=" +
        QUrl::toPercentEncoding(mail.subject, keep) + "&body=" +
        QUrl::toPercentEncoding(QString(mail.body).replace(QStringLiteral("\n"), QStringLiteral("\r\n")), keep);
    // The bytes are already escaped, so they are read as an encoded address.
    return QUrl::fromEncoded(encoded);
}
