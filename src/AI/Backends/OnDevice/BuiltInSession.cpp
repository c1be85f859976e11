/*
 * Each prompt becomes a job on the session's thread pool, and the caller gets a future at once. If
 * the schema's name belongs to a pass, the job goes through BuiltInPasses::run, which comes back
 * to `respond` for its parts; otherwise the job calls `respond` once. `respond` tries the device
 * and moves to the private cloud only for input that is too long. Errors thrown on the way are
 * turned into a ClaudeFailure, which ends up in the turn's future. The mutex guards the schema,
 * the progress handler and the latest stop source, which `ask` copies or sets before the job
 * starts, so a later setter doesn't touch a running turn.
 */
#include "AI/Backends/OnDevice/BuiltInSession.h"

#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/OnDevice/BuiltInPasses.h"
#include "AI/Backends/TurnPromise.h"
#include "Platform/Clock.h"

#include <QTextBoundaryFinder>

#include <atomic>

namespace {

const QString statusName = QStringLiteral("Built-in AI");

// Whether `at` falls between two characters of the text: a snapshot that only adds a combining mark to the
// last character has rewritten that character rather than gone on after it.
bool betweenCharacters(const QString &text, qsizetype at)
{
    // Both ends of the text count as boundaries, so the first snapshot (nothing before it) and an
    // unchanged one pass.
    if (at <= 0 || at >= text.size())
        return true;
    // Only a window around the position is searched, so this check costs the same however long the
    // text grows. With `at` = 100 the window is units 68 to 131 and the position asked about is
    // 32; with `at` = 10 it starts at 0 and the position stays 10.
    constexpr qsizetype reach = 32;
    const qsizetype from = std::max<qsizetype>(0, at - reach);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.mid(from, 2 * reach));
    finder.setPosition(at - from);
    return finder.isAtBoundary();
}

// Returns the whole reply and hands it to `onPiece` on the way: in one piece when a schema guides
// it, otherwise as the differences between snapshots. `onPiece` is called without a check, so it
// must hold a function.
QString onDevice(OnDeviceModel &model, const QString &instructions, const QString &prompt,
                 const std::optional<QJsonObject> &schema, std::optional<int> maxTokens,
                 const AISession::DeltaHandler &onPiece, const std::stop_token &stop)
{
    if (schema) {
        const QString reply = model.guided(OnDeviceModel::Where::device, instructions, prompt,
                                           BuiltInSchema::dynamic(*schema, QStringLiteral("reply")), maxTokens, false,
                                           stop);
        onPiece(reply);
        return reply;
    }
    QString previous;
    model.stream(
        instructions, prompt,
        [&](const QString &snapshot) {
            // After "Hel", the snapshot "Hello" gives the piece "lo". A snapshot "Hi" after "Hel"
            // rewrites earlier text, so no piece goes out for it.
            const bool goesOn = snapshot.startsWith(previous) && betweenCharacters(snapshot, previous.size());
            const QString piece = goesOn ? snapshot.mid(previous.size()) : QString();
            // Updated for a rewriting snapshot too, so that the next difference is measured from
            // the newest text. After a rewrite the returned string, not the joined pieces, is the
            // reply.
            previous = snapshot;
            if (goesOn)
                onPiece(piece);
        },
        stop);
    return previous;
}

// The cloud's reply comes whole, so `onDelta` gets it as a single piece. Unlike on the device, the
// schema is also shown to the model and no token limit is passed on.
QString cloudReply(OnDeviceModel &model, const QString &instructions, const QString &prompt,
                   const std::optional<QJsonObject> &schema, const AISession::DeltaHandler &onDelta,
                   const std::stop_token &stop)
{
    const QString reply = schema ? model.guided(OnDeviceModel::Where::privateCloud, instructions, prompt,
                                                BuiltInSchema::dynamic(*schema, QStringLiteral("reply")), std::nullopt,
                                                true, stop)
                                 : model.reply(OnDeviceModel::Where::privateCloud, instructions, prompt, stop);
    if (onDelta)
        onDelta(reply);
    return reply;
}

// Being marked as never returning lets `respond` end in a call to it without a return statement.
[[noreturn]] void fail(const ClaudeFailure &failure) { throw ClaudeFailureError(failure, statusName); }

} // namespace

const QString BuiltInSession::jsonObjectSentence =
    QStringLiteral("\n\nReply with one JSON object in the required format instead of JSON Lines.");

BuiltInSession::BuiltInSession(QString systemPrompt, SessionProfile profile, BuiltInAI::Readiness &readiness,
                               ClaudeTiming &timing)
    : m_systemPrompt(std::move(systemPrompt)), m_profile(profile), m_readiness(readiness), m_timing(timing)
{
    m_pool.setObjectName(QStringLiteral("built-in AI session"));
}

// The wait matters because running jobs still use the readiness and timing references. Only the
// latest turn is told to stop; an earlier one still running is waited out.
BuiltInSession::~BuiltInSession()
{
    shutdown();
    m_pool.waitForDone();
}

ClaudeTiming &BuiltInSession::defaultTiming() { return ClaudeTiming::process(); }

void BuiltInSession::setSchema(std::optional<QJsonObject> schema, std::optional<QString> schemaName)
{
    QMutexLocker locker(&m_lock);
    m_schema = std::move(schema);
    m_schemaName = std::move(schemaName);
}

void BuiltInSession::setOnProgress(ProgressHandler onProgress)
{
    QMutexLocker locker(&m_lock);
    m_onProgress = std::move(onProgress);
}

// Stop callbacks run inside request_stop on this thread while the lock is held, so none of them
// may call a method of this session that takes the lock. After the turn has ended the request has
// no effect.
void BuiltInSession::shutdown()
{
    QMutexLocker locker(&m_lock);
    if (m_task)
        m_task->request_stop();
}

QFuture<ClaudeTurn> BuiltInSession::ask(const QString &prompt, DeltaHandler onDelta)
{
    const TurnPromise promise(statusName);
    // A stop source can't be reset once it has been used, so each turn gets its own. The copy in
    // `m_task` shares its state with the token the job holds.
    std::stop_source source;
    QMutexLocker locker(&m_lock);
    m_task = source;
    const auto schema = m_schema;
    const auto pass = BuiltInPasses::kind(m_schemaName);
    const ProgressHandler onProgress = m_onProgress;
    locker.unlock();
    const QString instructions = schema ? m_systemPrompt + jsonObjectSentence : m_systemPrompt;
    // Capturing these references by reference binds the job to the objects themselves, not to the
    // local names, so they hold after `ask` returns. Both objects must outlive the session.
    BuiltInAI::Readiness &readiness = m_readiness;
    ClaudeTiming &timing = m_timing;
    // The pool keeps its default thread limit, so turns asked close together may overlap.
    m_pool.start([=, &readiness, &timing, stop = source.get_token()] {
        const QDateTime start = readiness.clock().now();
        try {
            QString text;
            // A pass needs both a name it knows and a schema; with either one missing the prompt
            // goes out as one plain request.
            if (pass && schema) {
                const QJsonObject capped = BuiltInPasses::capped(*schema);
                OnDeviceModel &model = readiness.model();
                BuiltInPasses::Operations operations;
                operations.count = [&](const QString &system, const QString &part) {
                    return BuiltInPasses::countTokens(system, part, [&](const QString &t, bool asInstructions) {
                        return model.tokenCount(t, asInstructions);
                    });
                };
                if (onProgress)
                    operations.progress = [&](int done, int total) {
                        onProgress(BuiltInPasses::progressText(*pass, done, total));
                    };
                // Each part is asked with the system text the pass supplies, not the session's own
                // prompt, and with an empty delta handler. The caller's `onDelta` therefore hears
                // nothing during a pass; the text arrives with the finished turn.
                operations.ask = [&](const QString &system, const QString &part, int maxTokens) {
                    try {
                        return respond(readiness, timing, system + jsonObjectSentence, part, capped, maxTokens, {},
                                       stop);
                    } catch (const ClaudeFailureError &e) {
                        // `respond` reports a stop as a ClaudeFailureError. It is turned back into
                        // the model's own Cancelled, so that the pass meets a stop as the same
                        // exception a direct model call throws.
                        if (e.failure().is<ClaudeFailure::Cancelled>())
                            throw OnDeviceModel::Cancelled();
                        throw;
                    }
                };
                try {
                    text = BuiltInPasses::run(*pass, prompt, operations, stop, timing);
                } catch (...) {
                    // The progress handler gets an empty line as its last one when the pass fails
                    // as well as when it succeeds.
                    if (onProgress)
                        onProgress(QString());
                    throw;
                }
                if (onProgress)
                    onProgress(QString());
            } else {
                text = respond(readiness, timing, instructions, prompt, schema, std::nullopt, onDelta, stop);
            }
            ClaudeTurn turn;
            turn.text = text;
            turn.durationMS = start.msecsTo(readiness.clock().now());
            promise.succeed(turn);
        } catch (...) {
            // Nothing thrown above may leave the job: an exception escaping a pool thread would
            // end the process, and the future would never be fulfilled.
            promise.fail(BuiltInAI::failure(std::current_exception(), timing));
        }
    });
    return promise.future();
}

QString BuiltInSession::respond(BuiltInAI::Readiness &readiness, ClaudeTiming &timing, const QString &instructions,
                                const QString &prompt, const std::optional<QJsonObject> &schema,
                                std::optional<int> maxTokens, const DeltaHandler &onDelta, const std::stop_token &stop)
{
    OnDeviceModel &model = readiness.model();
    // Asked anew for each request, so a pass notices between two parts that the model has become
    // unavailable.
    const BuiltInAI::Availability availability = readiness.availability();
    if (const auto *unavailable = std::get_if<BuiltInAI::Unavailable>(&availability)) {
        if (unavailable->reason == BuiltInAI::intelligenceOff && model.usersAIsHoldBuiltIn())
            fail(ClaudeFailure::Other{
                QStringLiteral("Turn Apple Intelligence back on in System Settings, or connect another AI.")});
        fail(ClaudeFailure::Other{unavailable->reason});
    }
    // The device's pieces may come on the platform's own thread.
    std::atomic<bool> started = false;
    std::optional<ClaudeFailure> onDeviceFailure;
    try {
        return onDevice(model, instructions, prompt, schema, maxTokens,
                        [&](const QString &piece) {
                            // Empty pieces don't count as shown text, so a device that sent only
                            // those can still hand over to the cloud. The flag is set even without
                            // an `onDelta`.
                            if (!piece.isEmpty())
                                started = true;
                            if (onDelta)
                                onDelta(piece);
                        },
                        stop);
    } catch (...) {
        onDeviceFailure = BuiltInAI::failure(std::current_exception(), timing);
    }
    // Text already shown is never answered again from elsewhere.
    if (*onDeviceFailure != ClaudeFailure(ClaudeFailure::Other{BuiltInAI::tooLong}) || !readiness.cloudReady() ||
        started)
        fail(*onDeviceFailure);
    // Comes after the other checks because asking can put a consent card before the user, which
    // should happen only when the cloud is really needed.
    if (const auto refused = model.privateCloudConsent())
        fail(*refused);
    std::optional<ClaudeFailure> cloudFailure;
    try {
        return cloudReply(model, instructions, prompt, schema, onDelta, stop);
    } catch (...) {
        cloudFailure = BuiltInAI::failure(std::current_exception(), timing);
    }
    // The general sentences for these two failures are replaced by ones that speak of the cloud;
    // any other failure, a cancellation included, passes through unchanged.
    if (*cloudFailure == ClaudeFailure(ClaudeFailure::Other{BuiltInAI::tooLong}))
        fail(ClaudeFailure::Other{QStringLiteral("This is too long even for Apple's Private Cloud Compute. Connect "
                                                 "your own AI for very long notes and recordings.")});
    if (*cloudFailure == ClaudeFailure(ClaudeFailure::Other{BuiltInAI::notFinished}))
        fail(ClaudeFailure::Other{QStringLiteral(
            "Apple's Private Cloud Compute didn't answer just now. Try again in a minute, or connect your own AI.")});
    fail(*cloudFailure);
}
