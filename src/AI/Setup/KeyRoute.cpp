/*
 * Takes an API key from pasted or copied text to a saved, working connection. consider() judges
 * the text and, when it fits, leaves it as the controller's pending key; runKeyTest() sends a tiny
 * chat request with it, testAnswered() sorts the answer, and save() stores the key and settings
 * before connectedWith() shows the result. appBecameActive() feeds the same path from the
 * clipboard. The pending key, the offered key and the current option live in the controller, while
 * the warning and the clipboard count are kept here. The controller's generation number ties an
 * answer to the run that asked for it.
 */
#include "AI/Setup/KeyRoute.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/AIKeys.h"
#include "AI/Backends/HTTPChatSession.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Setup/AISetupController.h"
#include "AI/Setup/SetupHosts.h"
#include "AI/Setup/SetupReply.h"
#include "AI/Setup/SetupWords.h"
#include "Net/HTTPTransport.h"
#include "Platform/LinuxWordings.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>

namespace {

constexpr std::chrono::milliseconds kKeyTestTimeout{30000};
// Counted in bytes, since the cut is made before the UTF-8 is decoded. A telling phrase further
// into a reply plays no part in the verdict.
constexpr qsizetype kExamined = 4000;

QString displayName(SetupOptionID option) { return KeyFormats::names({option}); }

// The comparison is case-sensitive: callers pass text already in lower case, so the words must be
// written in lower case too.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(), [&](const char *word) { return text.contains(QLatin1String(word)); });
}

// The network library's own error code, which the transport keeps at the end of its details.
std::optional<QNetworkReply::NetworkError> networkCode(const QString &details)
{
    // Anchored to the end, so a number quoted earlier in the details isn't taken for the code.
    // Details ending in "(network error 3)" give 3, which is HostNotFoundError.
    static const QRegularExpression code(QStringLiteral(R"(\(network error (\d+)\)\s*$)"));
    const QRegularExpressionMatch match = code.match(details);
    if (!match.hasMatch())
        return std::nullopt;
    return QNetworkReply::NetworkError(match.captured(1).toInt());
}

} // namespace

KeyRoute::KeyRoute(AISetupController &setup, QHash<QString, QString> presetBases)
    : m_setup(setup), m_presetBases(std::move(presetBases))
{
}

// Identifies the clipboard's present content without reading it. Two empty results compare equal,
// so callers must first make sure that the count they remembered exists.
std::optional<int> KeyRoute::clipboardCount() const
{
    const std::shared_ptr<SetupPasteboard> &board = m_setup.m_services.pasteboard;
    return board ? std::optional(board->changeCount()) : std::nullopt;
}

// Warning and switches are replaced as a pair, so buttons from an earlier verdict can't stay
// beside a new sentence. The signal is sent only when one of them differs.
void KeyRoute::warn(const std::optional<QString> &warning, QList<SetupOptionID> switches)
{
    if (m_keyWarning == warning && m_keySwitch == switches)
        return;
    m_keyWarning = warning;
    m_keySwitch = std::move(switches);
    Q_EMIT m_setup.keyChanged();
}

void KeyRoute::restart()
{
    warn(std::nullopt);
    setClipboardOffer(QString(), QString());
}

// Judges a text against the chosen option; without an option it does nothing. A fitting key
// becomes the pending key and moves the flow on, a key of another provider is only offered, and
// anything else leaves a warning. What gets stored is the key from the verdict, not the raw text.
void KeyRoute::consider(const QString &text, bool fromClipboard)
{
    const std::optional<SetupOptionID> chosen = m_setup.m_optionID;
    if (!chosen)
        return;
    const SetupOptionID option = *chosen;
    warn(std::nullopt);
    const QString name = displayName(option);
    const KeyVerdict verdict = KeyFormats::check(text, option);
    if (const auto *fits = std::get_if<KeyVerdict::Fits>(&verdict.value)) {
        m_setup.m_pendingKey = fits->key;
        // A typed key clears the count, so connectedWith() won't offer to empty a clipboard that
        // the key didn't come from.
        m_keyChangeCount = fromClipboard ? clipboardCount() : std::nullopt;
        m_setup.note(QStringLiteral("key accepted for testing (") + KeyFormats::mask(fits->key) + QStringLiteral(")"));
        if (option != SetupOptionID::custom)
            return m_setup.go(QStringLiteral("test"));
        QList<SetupOptionID> detected = KeyFormats::detect(fits->key);
        // Without this, a key that fits one chat option and also websearch would count as two
        // matches, and the switch below wouldn't happen.
        detected.removeAll(SetupOptionID::websearch);
        if (detected.size() == 1) {
            // The count is saved, and key and count are both set again after choose(), so neither
            // depends on what choosing an option resets.
            const std::optional<int> count = m_keyChangeCount;
            m_setup.choose(detected.first());
            m_setup.m_pendingKey = fits->key;
            m_keyChangeCount = count;
            m_setup.setNotice(QStringLiteral("Velt recognised ") + article(displayName(detected.first())) +
                              QLatin1Char(' ') + displayName(detected.first()) + QStringLiteral(" key."));
            m_setup.note(QStringLiteral("recognised a ") + toRaw(detected.first()) + QStringLiteral(" key"));
            return m_setup.go(QStringLiteral("test"));
        }
        // No match or several: the key stays pending and the custom route goes on to the address.
        // The candidates are shown as switches without a warning, and switchToKeyOption() can
        // still pick up the pending key.
        warn(std::nullopt, detected);
        return m_setup.go(QStringLiteral("address"));
    }
    if (const auto *other = std::get_if<KeyVerdict::OtherProvider>(&verdict.value)) {
        // Kept as the offered key, not the pending one, so it isn't tested against the wrong
        // service. switchToKeyOption() uses it if the user agrees to change option.
        m_setup.m_offeredKey = other->key;
        warn(QStringLiteral("This looks like ") + article(displayName(other->detected.first())) + QLatin1Char(' ') +
                 KeyFormats::names(other->detected) + QStringLiteral(" key, not ") + article(name) + QLatin1Char(' ') +
                 name + QStringLiteral(" key."),
             other->detected);
    } else if (std::holds_alternative<KeyVerdict::Empty>(verdict.value)) {
        warn(fromClipboard ? QStringLiteral("The clipboard is empty. Copy your key first, then click Paste key.")
                           : QStringLiteral("Paste or type your key first."));
    } else if (std::holds_alternative<KeyVerdict::Incomplete>(verdict.value)) {
        warn(QStringLiteral("This key looks incomplete; part of it may be missing. Copy it again with the Copy button."));
    } else {
        QString sentence = QStringLiteral("That doesn't look like ") + article(name) + QLatin1Char(' ') + name +
            QStringLiteral(" key.");
        const QList<KeyFormat> formats = KeyFormats::formats(option);
        // The format's description is written for a single key, so its verb is made plural:
        // "starts with ab-" becomes "keys start with ab-".
        if (!formats.isEmpty())
            sentence += QLatin1Char(' ') + name + QStringLiteral(" keys ") +
                QString(formats.first().description).replace(QStringLiteral("starts"), QStringLiteral("start")) +
                QLatin1Char('.');
        warn(sentence);
    }
    // Each branch that gets here has passed warn() a sentence, so the optional holds a value. The
    // log gets that sentence and not the rejected text.
    m_setup.note(QStringLiteral("key not used: ") + *m_keyWarning);
}

// Moves a key already in hand to another option and straight to its test, without asking
// KeyFormats again. The offered key has precedence; the pending one serves the custom route, where
// several providers matched. The key is copied first and put back after choose(), which may reset
// the controller's fields.
void KeyRoute::switchToKeyOption(SetupOptionID option)
{
    const std::optional<QString> key = m_setup.m_offeredKey ? m_setup.m_offeredKey : m_setup.m_pendingKey;
    if (!key)
        return;
    const std::optional<int> count = clipboardCount();
    m_setup.choose(option);
    m_setup.m_pendingKey = key;
    m_keyChangeCount = count;
    m_setup.m_offeredKey.reset();
    m_setup.go(QStringLiteral("test"));
}

// The warning comes after the step change, so nothing the move resets can take it away.
void KeyRoute::askForKey()
{
    m_setup.go(QStringLiteral("paste"));
    warn(QStringLiteral("Paste your key first."));
}

// Sends the smallest useful chat request and returns at once; the answer arrives in
// testAnswered(). websearch has its own test in the controller. The early returns all come before
// setBusy(true), so none of them can leave the flow marked busy.
void KeyRoute::runKeyTest()
{
    const std::optional<SetupOptionID> chosen = m_setup.m_optionID;
    if (chosen == SetupOptionID::websearch)
        return m_setup.runSearchKeyTest();
    const std::optional<OpenAIPreset> preset = chosen ? SetupWords::presetOf(*chosen) : std::nullopt;
    const std::optional<AISetupController::Endpoint> endpoint = m_setup.connection();
    if (!preset || !endpoint)
        return;
    const SetupOptionID option = *chosen;
    if (!m_setup.m_pendingKey)
        return askForKey();
    QString base = endpoint->base.trimmed();
    // A replacement base applies to this request only, as save() doesn't store it. One that
    // SetupHosts doesn't allow is ignored, and the endpoint's own base is used.
    const auto instead = m_presetBases.constFind(preset->id);
    // The custom option's address is the user's own, typed and repaired; the others are ours to point elsewhere.
    if (option != SetupOptionID::custom && instead != m_presetBases.constEnd() && SetupHosts::allowed(QUrl(*instead)))
        base = *instead;
    const QUrl url = SetupHosts::under(base, QStringLiteral("chat/completions"));
    if (!url.isValid())
        return m_setup.fail(QStringLiteral("That address doesn't work."));
    if (!m_setup.m_services.http)
        return;

    const QString key = *m_setup.m_pendingKey;
    HTTPRequest request;
    request.url = url;
    request.method = "POST";
    request.timeout = kKeyTestTimeout;
    request.headers = {{"Authorization", "Bearer " + key.toUtf8()}, {"Content-Type", "application/json"}};
    // The reply's wording is never compared with "OK"; a status of 200 is enough. Few tokens keep
    // the test short, and without streaming the answer comes as one body that can be classified.
    const QJsonObject body{{"model", endpoint->fast},
                           {"max_tokens", 5},
                           {"stream", false},
                           {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "Reply with exactly: OK"}}}}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    m_setup.setBusy(true);
    m_setup.setNotice(QStringLiteral("Checking your key with ") + endpoint->who + QStringLiteral("…"));
    // Taken just before sending. If the controller's number has changed by the time the answer
    // comes, the answer belongs to an abandoned run.
    const int generation = m_setup.generation();
    // Option, key and names are captured by value, so the answer is judged and saved for what was
    // tested, even if the pending key has changed meanwhile.
    OffThread::then(&m_setup, SetupReply::of(m_setup.m_services.http->send(request)),
                    [this, generation, option, key, who = endpoint->who, fast = endpoint->fast](SetupReply reply) {
                        testAnswered(generation, option, key, who, fast,
                                     reply.response ? std::optional(reply.response->status) : std::nullopt,
                                     reply.response ? reply.response->body : QByteArray(), reply.error);
                    });
}

// A status means that the server answered, and the verdict comes from its reply; without one the
// error is put into words. Both cases then share one switch, which either saves the key or fails
// with a sentence for the user and the technical details beside it.
void KeyRoute::testAnswered(int generation, SetupOptionID option, const QString &key, const QString &who,
                            const QString &fastModel, const std::optional<int> &status, const QByteArray &body,
                            const std::exception_ptr &error)
{
    KeyTestResult verdict;
    QString details;
    if (status) {
        verdict = classifyKeyTest(*status, body);
        details = SetupReply::details(*status, body);
    } else {
        verdict = {KeyTestResult::Kind::other, networkWords(error, who)};
        try {
            std::rethrow_exception(error);
        } catch (const VeltError &failure) {
            details = failure.details();
        } catch (...) {
            qCDebug(lcAI) << "a key test ended without a reply or a network failure";
            details = QStringLiteral("no reply");
        }
    }
    // Must come before the busy flag and the notice are touched, because by now they may belong to
    // a newer run.
    if (generation != m_setup.generation())
        return;
    m_setup.setBusy(false);
    m_setup.setNotice(std::nullopt);
    const std::optional<ConnectHelp::Provider> entry = m_setup.m_help.provider(toRaw(option));
    using Kind = KeyTestResult::Kind;
    switch (verdict.kind) {
    case Kind::works:
    // A rate limit still shows that the service accepted the key, so it is saved like a working
    // one and the user gets a warning with it.
    case Kind::limited:
        return save(key, option, verdict.kind == Kind::limited);
    case Kind::noCredit:
        return m_setup.fail(entry && entry->messages.billing
                                ? *entry->messages.billing
                                : who + QStringLiteral(" says your account has no credit yet. Add credit on its "
                                                       "website, then click Test again."),
                            details);
    case Kind::badKey:
        return m_setup.fail(who + QStringLiteral(" didn't accept that key. Copy the whole key again with its Copy "
                                                 "button, then paste it."),
                            details);
    case Kind::region:
        return m_setup.fail(who + QStringLiteral(" isn't available in your location. Choose a different option: Sign "
                                                 "in with ChatGPT, or Ollama (free, on this device)."),
                            details);
    case Kind::noModel:
        return m_setup.fail(option == SetupOptionID::custom
                                ? QStringLiteral("Velt reached the service, but the address or model wasn't found. Go "
                                                 "back and check the address (it usually ends in /v1) and pick another "
                                                 "model.")
                                : who + QStringLiteral(" doesn't offer the model “") + fastModel +
                                    QStringLiteral("” any more. Click Get help and we'll sort it out."),
                            details);
    case Kind::other:
        // classifyKeyTest() begins its leftover verdicts with "HTTP" and quotes the server; that
        // raw text is swapped for a plain sentence. Texts from networkWords() are already
        // sentences and are shown as they are.
        return m_setup.fail(verdict.text.startsWith(QLatin1String("HTTP"))
                                ? who + QStringLiteral(" couldn't check the key just now. Try again in a minute.")
                                : verdict.text,
                            details);
    }
}

// Runs only after the service has accepted the key. The endpoint is asked for again here, and
// without one nothing is written.
void KeyRoute::save(const QString &key, SetupOptionID option, bool limited)
{
    const std::optional<OpenAIPreset> preset = SetupWords::presetOf(option);
    const std::optional<AISetupController::Endpoint> endpoint = m_setup.connection();
    if (!preset || !endpoint)
        return;
    // The key first: a keyring that refuses it leaves every setting as it was, so nothing points at a key
    // that isn't there.
    if (!AIKeys(m_setup.m_aiKeys).setKey(key, *preset))
        return m_setup.fail(LinuxWordings::keyNotSaved());
    AIConfig config(m_setup.m_prefs);
    config.setOpenAIPreset(*preset);
    // Only the custom option has an address of its own to keep. It is trimmed just as runKeyTest()
    // trims it, so the stored address is the tested one.
    if (option == SetupOptionID::custom)
        m_setup.m_prefs.set(QStringLiteral("ai.openai.customBaseURL"), endpoint->base.trimmed());
    config.setModel(AIProviderKind::openAICompatible, AITier::fast, endpoint->fast);
    config.setModel(AIProviderKind::openAICompatible, AITier::deep, endpoint->deep);
    if (m_setup.m_claude)
        m_setup.m_claude->setProvider(AIProviderKind::openAICompatible);
    m_setup.m_prefs.set(QStringLiteral("aiSetup.everConnected"), true);
    const std::optional<ConnectHelp::Provider> entry = m_setup.m_help.provider(toRaw(option));
    // A limited key whose provider has no limit text in the help catalog connects without a
    // warning.
    const std::optional<QString> warning =
        limited && entry && !entry->messages.limit.isEmpty() ? std::optional(entry->messages.limit) : std::nullopt;
    connectedWith(SetupWords::kConnectedTitle,
                  QStringLiteral("Velt uses ") + endpoint->who + QStringLiteral(" for its AI features. Your key is kept "
                                                                               "only in ") +
                      LinuxWordings::keyring() + QLatin1Char('.'),
                  warning, endpoint->who);
}

// The common end of a successful connection. The pending key is dropped, since it is no longer
// needed, and the connected details are set before the stage changes, so whoever reacts to the new
// stage finds them in place.
void KeyRoute::connectedWith(const QString &title, const QString &detail, const std::optional<QString> &warning,
                             const QString &logged)
{
    m_setup.m_pendingKey.reset();
    m_setup.m_completed.insert(QStringLiteral("test"));
    Q_EMIT m_setup.stepChanged();
    m_setup.setConnected(AISetupController::Connected{title, detail, warning, std::nullopt, false});
    m_setup.setStage(AISetupController::Stage::connected);
    m_setup.note(QStringLiteral("connected: ") + logged);
    // True only for a key that came from a clipboard unchanged since. Taken at count 7 and still
    // at 7, clearing is offered; one more copy makes it 8 and the offer isn't made.
    const bool offer = m_keyChangeCount && m_keyChangeCount == clipboardCount();
    if (offer != m_offerClearClipboard) {
        m_offerClearClipboard = offer;
        Q_EMIT m_setup.keyChanged();
    }
}

// Ends the offer whichever way the user answers. The remembered count is dropped as well, so a
// second call can't clear anything. A count that matches also proves that a pasteboard exists,
// which makes the dereference valid.
void KeyRoute::clearClipboard(bool clear)
{
    // Only our own copy: a clipboard that changed since holds something the user copied after the key.
    if (clear && m_keyChangeCount && m_keyChangeCount == clipboardCount())
        m_setup.m_services.pasteboard->clear();
    m_keyChangeCount.reset();
    if (m_offerClearClipboard) {
        m_offerClearClipboard = false;
        Q_EMIT m_setup.keyChanged();
    }
}

// Two empty strings mean that there is no offer. Only the masked form is held for display; the key
// itself waits in the controller's m_offeredKey.
void KeyRoute::setClipboardOffer(const QString &kind, const QString &masked)
{
    if (m_clipboardKind == kind && m_clipboardMasked == masked)
        return;
    m_clipboardKind = kind;
    m_clipboardMasked = masked;
    Q_EMIT m_setup.keyChanged();
}

// Looks for a copied key when the user comes back to the window, typically from the provider's
// page. It acts only during the guided steps of a key-based option, and not on a step where a
// pasted key has no place.
void KeyRoute::appBecameActive()
{
    const std::optional<SetupOptionID> option = m_setup.m_optionID;
    const std::optional<ConnectHelp::Step> current = m_setup.step();
    const std::shared_ptr<SetupPasteboard> &board = m_setup.m_services.pasteboard;
    if (m_setup.m_stage != AISetupController::Stage::steps || !option || !SetupWords::isKeyBased(*option) || !board)
        return;
    static const QStringList notHere{QStringLiteral("test"), QStringLiteral("address"), QStringLiteral("model"),
                                     QStringLiteral("name")};
    if (current && notHere.contains(current->id))
        return;
    const int count = board->changeCount();
    if (m_setup.m_watchChangeCount == count)
        return;
    // Recorded before the text is examined, so a clipboard that holds no key, or an offer the user
    // declined, isn't taken up again on each return while its content stays the same.
    m_setup.m_watchChangeCount = count;
    const std::optional<QString> text = board->string();
    if (!text)
        return;
    const QString key = KeyFormats::clean(*text);
    const QList<SetupOptionID> detected = KeyFormats::detect(key);
    // The custom option accepts a key of any recognised provider. Every other option reacts only
    // to its own kind and passes over the rest without a warning.
    if (detected.isEmpty() || (*option != SetupOptionID::custom && !detected.contains(*option)))
        return;
    m_setup.m_offeredKey = key;
    const QString kind = *option == SetupOptionID::custom ? KeyFormats::names(detected) : displayName(*option);
    setClipboardOffer(kind, KeyFormats::mask(key));
    m_setup.note(QStringLiteral("clipboard: offered a ") + kind + QStringLiteral(" key"));
    // The offer is set even when it is taken at once, because takeClipboardOffer() reads the key
    // from m_offeredKey.
    if (m_takesCopiedKey)
        takeClipboardOffer();
}

void KeyRoute::takeClipboardOffer()
{
    // Copied out first, because the offer is withdrawn before consider() runs and may move the
    // flow to another step. With nothing offered, this only clears the display.
    const std::optional<QString> key = m_setup.m_offeredKey;
    setClipboardOffer(QString(), QString());
    m_setup.m_offeredKey.reset();
    if (key)
        consider(*key, true);
}

void KeyRoute::declineClipboardOffer()
{
    setClipboardOffer(QString(), QString());
    m_setup.m_offeredKey.reset();
}

// The order of the tests decides the verdict, because services use the same status for different
// troubles. A 403 that mentions "user location" is a region problem and would be called a bad key
// if the status were tested first. Likewise a 403 that mentions "quota" counts as limited, so the
// key is kept. A 400 saying "API key not valid" is caught by its words alone.
KeyRoute::KeyTestResult KeyRoute::classifyKeyTest(int status, const QByteArray &body)
{
    const QString text = QString::fromUtf8(body.left(kExamined));
    const QString lower = text.toLower();
    using Kind = KeyTestResult::Kind;
    if (status == 200)
        return {Kind::works, {}};
    if (containsAny(lower, {"location is not supported", "user location"}))
        return {Kind::region, {}};
    // A 429 that speaks of "insufficient_quota" is a missing balance, not a pace to slow to.
    if (HTTPChatSession::noCredit(status, text))
        return {Kind::noCredit, {}};
    if (status == 429 || containsAny(lower, {"resource_exhausted", "rate limit", "rate_limit", "quota"}))
        return {Kind::limited, {}};
    if (status == 401 || status == 403 ||
        containsAny(lower, {"api key not valid", "api_key_invalid", "invalid api key", "incorrect api key",
                            "invalid_api_key", "invalid x-api-key", "unauthorized", "authentication"}))
        return {Kind::badKey, {}};
    // Words about authentication were tested earlier, so a 404 that carries them is a bad key and
    // not a missing model.
    if (status == 404 || (lower.contains(QLatin1String("model")) && containsAny(lower, {"not found", "does not exist"})))
        return {Kind::noModel, {}};
    // testAnswered() recognises this case by the leading "HTTP", so the two must change together.
    // A 500 gives "HTTP 500: " and up to 300 characters of the body.
    return {Kind::other, QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(": ") + text.left(300)};
}

// Goes from the most exact evidence to the least: the network library's code, then the transport's
// failure kind, then a general sentence. An empty code equals none of the listed ones and simply
// falls through.
QString KeyRoute::networkWords(const HTTPTransport::Failure &failure, const QString &who, bool typedAddress)
{
    const QString vpn = QStringLiteral("Velt couldn't reach ") + who +
        QStringLiteral(". Check that you're online; a VPN or firewall may be blocking it.");
    using Code = QNetworkReply::NetworkError;
    const std::optional<Code> code = networkCode(failure.details());
    // A preset's host name is known to be right, so failing to find it points to a missing
    // connection. For an address the user typed, a misspelling is just as likely, and the next
    // test says so.
    if (code == Code::TemporaryNetworkFailureError || code == Code::NetworkSessionFailedError ||
        code == Code::BackgroundRequestNotAllowedError || (code == Code::HostNotFoundError && !typedAddress))
        return QStringLiteral("You seem to be offline. Connect to the internet and try again.");
    if (code == Code::HostNotFoundError)
        return QStringLiteral("Velt couldn't find ") + who +
            QStringLiteral(". Check the address is spelled right and that you're online.");
    if (code == Code::ConnectionRefusedError || code == Code::SslHandshakeFailedError || code == Code::TimeoutError ||
        code == Code::ProxyConnectionRefusedError || code == Code::ProxyTimeoutError)
        return vpn;
    using Kind = HTTPTransport::Failure::Kind;
    if (failure.kind() == Kind::timedOut || failure.kind() == Kind::secureConnection)
        return vpn;
    return QStringLiteral("Velt couldn't reach ") + who + QStringLiteral(". Try again in a minute.");
}

// Unwraps a stored exception for the overload above. A null pointer and an exception of another
// type both end at the last line, where a failure with empty details and kind "other" matches no
// special case and yields the general "Try again in a minute" sentence.
QString KeyRoute::networkWords(const std::exception_ptr &error, const QString &who)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const HTTPTransport::Failure &failure) {
        return networkWords(failure, who);
    } catch (...) {
        qCDebug(lcAI) << "a setup request ended without a reply or a network failure";
    }
    return networkWords(HTTPTransport::Failure(HTTPTransport::Failure::Kind::other, QString(), QString()), who);
}

// Goes by the start of the name, so a joined list is judged by its first entry. A new provider
// whose name needs "an" must be added here.
QString KeyRoute::article(const QString &name)
{
    return name.startsWith(QLatin1String("OpenAI")) || name.startsWith(QLatin1String("xAI Grok"))
        ? QStringLiteral("an")
        : QStringLiteral("a");
}
