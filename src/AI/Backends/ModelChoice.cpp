/*
 * Works out which models a connection uses by laying the pair saved in the preferences over the
 * catalog's recommendation. The reading methods go through saved and entry on each call and store
 * nothing. Only apply and fallBack write models, and both start from followedEntry, so a
 * connection marked as chosen by the user keeps its pair. Each of the two returns a sentence to
 * show when it has something to tell, otherwise none.
 */
#include "AI/Backends/ModelChoice.h"

#include "AI/Backends/AIConfig.h"
#include "Platform/Prefs.h"

namespace {

// The catalog option whose advice the connection follows; none for the tools and the on-device model.
std::optional<QString> catalogID(const AIConnection &connection)
{
    switch (connection.kind()) {
    case AIConnection::Case::chatGPT:
        return QStringLiteral("chatgpt");
    case AIConnection::Case::ollama:
        return QStringLiteral("ollama");
    case AIConnection::Case::key:
        return connection.presetID();
    default:
        return std::nullopt;
    }
}

// Treats a model saved as an empty string like one never saved.
std::optional<QString> nonEmpty(const std::optional<QString> &model)
{
    return model && !model->isEmpty() ? model : std::nullopt;
}

} // namespace

ModelChoice::ModelChoice(Prefs &prefs, ConnectHelp::Catalog catalog) : m_prefs(prefs), m_catalog(std::move(catalog)) {}

// The preference names for the fast and the main model. None also marks a connection whose models
// are not picked here, which followedEntry relies on.
std::optional<std::pair<QString, QString>> ModelChoice::keys(const AIConnection &connection)
{
    switch (connection.kind()) {
    case AIConnection::Case::chatGPT:
        return std::pair{QStringLiteral("ai.codex.fast"), QStringLiteral("ai.codex.deep")};
    case AIConnection::Case::ollama:
        return std::pair{QStringLiteral("ai.ollama.fast"), QStringLiteral("ai.ollama.deep")};
    case AIConnection::Case::key: {
        const QString stem = QStringLiteral("ai.openai.") + connection.presetID();
        return std::pair{stem + QStringLiteral(".fast"), stem + QStringLiteral(".deep")};
    }
    default:
        return std::nullopt;
    }
}

QString ModelChoice::chosenKey(const AIConnection &connection)
{
    return QStringLiteral("ai.model.chosen.") + connection.id();
}

// Each model the catalog entry mentions in any role; apply takes a saved model outside this set as
// retired. An empty fallback may land in the set, which does no harm because apply looks up
// non-empty names only.
QSet<QString> ModelChoice::known(const ConnectHelp::Provider &entry)
{
    QSet<QString> models;
    if (entry.models)
        models << entry.models->fast << entry.models->deep;
    if (entry.recommendedModel)
        models << entry.recommendedModel->model << entry.recommendedModel->fallback;
    for (const ConnectHelp::MemoryTier &tier : entry.memoryTiers.value_or(QList<ConnectHelp::MemoryTier>{}))
        models << tier.model;
    return models;
}

bool ModelChoice::isModelMissing(const QString &errorText)
{
    const QString text = errorText.toLower();
    // This sentence holds none of the phrases below, so it needs a test of its own.
    if (text.contains(QLatin1String("doesn't know that model")))
        return true;
    // The phrases alone are too general: "file not found" is no match, while "Model x does not
    // exist" is.
    if (!text.contains(QLatin1String("model")))
        return false;
    for (const char *phrase : {"not found", "does not exist", "not exist", "no such model", "unknown model",
                               "not available", "invalid model"})
        if (text.contains(QLatin1String(phrase)))
            return true;
    return false;
}

// Either half is none when its preference is unset, and both are for a connection without keys.
ModelChoice::Saved ModelChoice::saved(const AIConnection &connection) const
{
    const auto names = keys(connection);
    if (!names)
        return {};
    return {m_prefs.string(names->first), m_prefs.string(names->second)};
}

bool ModelChoice::chosen(const AIConnection &connection) const
{
    return m_prefs.boolean(chosenKey(connection)).value_or(false);
}

std::optional<ConnectHelp::Provider> ModelChoice::entry(const AIConnection &connection) const
{
    const auto id = catalogID(connection);
    return id ? m_catalog.provider(*id) : std::nullopt;
}

// The entry whose recommendation may change the saved models. A result guarantees that
// recommendedModel is set and that keys returns a pair, so apply and fallBack dereference both
// without asking again.
std::optional<ConnectHelp::Provider> ModelChoice::followedEntry(const AIConnection &connection) const
{
    if (chosen(connection) || !keys(connection))
        return std::nullopt;
    const auto p = entry(connection);
    return p && p->recommendedModel ? p : std::nullopt;
}

void ModelChoice::save(const QString &key, const QString &model) { m_prefs.set(key, model); }

// The main model: the saved one if it is not empty, else the catalog's recommendation.
std::optional<QString> ModelChoice::current(const AIConnection &connection) const
{
    if (const auto deep = nonEmpty(saved(connection).deep))
        return deep;
    if (!catalogID(connection))
        return std::nullopt;
    const auto p = entry(connection);
    if (!p || !p->recommendedModel)
        return std::nullopt;
    return p->recommendedModel->model;
}

std::optional<QString> ModelChoice::passModel(const AIConnection &connection) const
{
    if (connection.kind() == AIConnection::Case::ollama || chosen(connection) || !catalogID(connection))
        return std::nullopt;
    const auto p = entry(connection);
    if (!p || !p->recommendedModel)
        return std::nullopt;
    // The default stands in only for an unset fast model. One saved as an empty string is kept by
    // value_or and then becomes none.
    const QString model = saved(connection).fast.value_or(p->models ? p->models->fast : p->recommendedModel->fallback);
    return nonEmpty(model);
}

std::optional<ModelChoice::NotesModels> ModelChoice::notesModels(const AIConnection &connection) const
{
    std::optional<QString> fast;
    switch (connection.kind()) {
    case AIConnection::Case::ollama:
        fast = AIConfig(m_prefs).model(AIProviderKind::ollama, AITier::fast);
        break;
    case AIConnection::Case::chatGPT:
    case AIConnection::Case::key:
        fast = saved(connection).fast;
        // Again only an unset fast model takes the catalog's; the entry's own fast model goes
        // before the recommendation's fallback.
        if (const auto p = entry(connection); !fast && p) {
            if (p->models)
                fast = p->models->fast;
            else if (p->recommendedModel)
                fast = p->recommendedModel->fallback;
        }
        break;
    default:
        break;
    }
    // passModel gives none for Ollama and for models chosen by the user, so those take the fast
    // model found above.
    const auto cleanUp = passModel(connection) ? passModel(connection) : fast;
    if (!cleanUp)
        return std::nullopt;
    NotesModels models{*cleanUp, *cleanUp};
    // Gemini's fast model is its lite one, too light for advice: that pass takes the main model.
    if (connection == AIConnection::key(QStringLiteral("gemini")) && !chosen(connection))
        models.advice = current(connection).value_or(models.advice);
    return models;
}

std::optional<QString> ModelChoice::line(const AIConnection &connection) const
{
    // A fast model saved as an empty string can come through notesModels as an empty name, hence
    // the second test.
    const auto models = notesModels(connection);
    if (!models || models->cleanUp.isEmpty())
        return std::nullopt;
    const QString text = models->cleanUp == models->advice
                             ? models->cleanUp
                             : models->cleanUp + QStringLiteral(" for clean-up and ") + models->advice +
                                   QStringLiteral(" for Advice");
    if (chosen(connection))
        return QStringLiteral("Using ") + text + QStringLiteral(", chosen by you.");
    if (connection.kind() == AIConnection::Case::ollama)
        return QStringLiteral("Using ") + text + u'.';
    const bool followsCatalog = connection.kind() == AIConnection::Case::chatGPT || connection.isKey();
    if (const auto p = entry(connection); followsCatalog && p && p->recommendedModel)
        return QStringLiteral("Using ") + text + QStringLiteral(", recommended for notes.");
    return std::nullopt;
}

std::optional<QString> ModelChoice::planNote(const AIConnection &connection) const
{
    if (connection.kind() == AIConnection::Case::builtIn)
        return QStringLiteral("Slower than a connected AI. Connect your own for the fastest experience.");
    const auto p = entry(connection);
    return p ? p->planNote : std::nullopt;
}

// Moves a connection that follows the catalog to its present recommendation, and returns a
// sentence only if a saved model had left the catalog. With fast "S", main "L" and fallback "M" in
// the catalog, a saved pair "S" and "old" becomes "S" and "L", and the sentence names "old".
std::optional<QString> ModelChoice::apply(const AIConnection &connection)
{
    if (connection.kind() == AIConnection::Case::ollama)
        return std::nullopt;
    const auto p = followedEntry(connection);
    // A recommendation without a model has nothing to move the saved models to.
    if (!p || p->recommendedModel->model.isEmpty())
        return std::nullopt;
    const ConnectHelp::RecommendedModel &r = *p->recommendedModel;
    const QString defaultFast = p->models ? p->models->fast : r.fallback;
    const auto [fastKey, deepKey] = *keys(connection);
    const Saved mine = saved(connection);

    const QSet<QString> offered = known(*p);
    QStringList retired;
    // The main model is looked at first, so when both are retired the sentence names that one.
    for (const auto &model : {mine.deep, mine.fast})
        if (nonEmpty(model) && !offered.contains(*model))
            retired << *model;

    // A fast model the user lined up with the main one (both the same known model) is theirs to keep.
    const bool keepFast = retired.isEmpty() && nonEmpty(mine.fast) && *mine.fast != defaultFast &&
                          *mine.fast != r.fallback && *mine.fast == mine.deep.value_or(r.model);
    const QString fast = keepFast ? *mine.fast : defaultFast;
    // A main model equal to the fallback stays, since fallBack may have put it there after the
    // account was refused the recommended one; moving it back would bring the refusal again. Once
    // any saved model is retired, the recommendation wins.
    const QString deep = retired.isEmpty() && mine.deep == r.fallback ? r.fallback : r.model;
    // With neither models nor a fallback in the entry there is no fast model to move to: the saved one stays.
    if (!fast.isEmpty())
        save(fastKey, fast);
    save(deepKey, deep);

    if (retired.isEmpty())
        return std::nullopt;
    // Naming r.model matches what was saved: with a retired model, the line that picks the main
    // model always takes it.
    return retired.first() + QStringLiteral(" is no longer offered by ") + connection.shortName(m_prefs) +
           QStringLiteral(", so Velt now uses ") + r.model + u'.';
}

// Replaces a model the account was refused, given in `missing`, and returns the sentence that says
// so. None means nothing was changed: the connection does not follow the catalog, or there is no
// other model to move to.
std::optional<QString> ModelChoice::fallBack(const AIConnection &connection, const QString &missing)
{
    const auto p = followedEntry(connection);
    if (!p)
        return std::nullopt;
    const ConnectHelp::RecommendedModel &r = *p->recommendedModel;
    const auto [fastKey, deepKey] = *keys(connection);
    const Saved mine = saved(connection);
    const QString account = QStringLiteral(" isn't available on your ") + connection.shortName(m_prefs) +
                            QStringLiteral(" account, so Velt uses ");
    const bool missingIsListedFast = p->models && missing == p->models->fast;

    // When only the fast model is refused, the main one takes over its work and stays as it is.
    // With "S" saved as fast, no main saved and "L" recommended, a refused "S" saves "L" as fast.
    // If the main model is the refused one too, the candidate equals `missing` and the fallback
    // below is tried.
    if ((missing == r.fallback || missingIsListedFast) && mine.fast == missing) {
        const QString candidate = mine.deep.value_or(r.model);
        if (!candidate.isEmpty() && candidate != missing) {
            save(fastKey, candidate);
            return missing + account + candidate + QStringLiteral(" for notes.");
        }
    }
    const bool recommended = missing == r.model || (p->models && (missing == p->models->deep || missingIsListedFast));
    // An empty fallback would only trade the refused model for none.
    if (!recommended || missing == r.fallback || r.fallback.isEmpty())
        return std::nullopt;
    // The listed fast model is replaced even if nothing was saved, because passModel would
    // otherwise go on taking it from the catalog. For a refused main model, the fast one moves
    // only if it was the same.
    if (missingIsListedFast || mine.fast == missing)
        save(fastKey, r.fallback);
    save(deepKey, r.fallback);
    return missing + account + r.fallback + u'.';
}
