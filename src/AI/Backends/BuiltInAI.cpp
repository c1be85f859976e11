#include "AI/Backends/BuiltInAI.h"

#include "AI/Backends/ClaudeTiming.h"
#include "Platform/Clock.h"

namespace BuiltInAI {
namespace {

constexpr qint64 freshForMS = 5000;

QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OnDeviceModel::Error &e) {
        return e.description;
    } catch (const VeltError &e) {
        return e.sentence() + (e.details().isEmpty() ? QString() : u": " + e.details());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown error");
    }
}

} // namespace

Availability systemAvailability(OnDeviceModel::State state)
{
    switch (state) {
    case OnDeviceModel::State::frameworkMissing:
        return Unavailable{
            QStringLiteral("The built-in AI needs macOS 26 or later. Connect your own AI to use AI features.")};
    case OnDeviceModel::State::available:
        return Available{};
    case OnDeviceModel::State::deviceNotEligible:
        return Unavailable{QStringLiteral("This device can't run the built-in AI (it needs Apple silicon). Connect "
                                          "your own AI to use AI features.")};
    case OnDeviceModel::State::intelligenceNotEnabled:
        return Unavailable{intelligenceOff};
    case OnDeviceModel::State::modelNotReady:
    case OnDeviceModel::State::otherReason:
        break;
    }
    return Unavailable{QStringLiteral("The built-in AI is still downloading to this device. Try again in a few minutes.")};
}

Readiness::Readiness(OnDeviceModel &model, Clock &clock) : m_model(model), m_clock(clock) {}

Readiness &Readiness::process()
{
    static Readiness readiness(OnDeviceModel::platform(), Clock::system());
    return readiness;
}

bool Readiness::fresh(const QDateTime &taken) const { return taken.msecsTo(m_clock.now()) < freshForMS; }

Availability Readiness::availability()
{
    {
        QMutexLocker locker(&m_cacheLock);
        if (m_cached && fresh(m_cached->second))
            return m_cached->first;
    }
    const Availability value = systemAvailability(m_model.state());
    QMutexLocker locker(&m_cacheLock);
    m_cached = std::pair(value, m_clock.now());
    return value;
}

bool Readiness::cloudReady()
{
    if (!m_model.storeBuild() || !m_model.cloudEntitled())
        return false;
    {
        QMutexLocker locker(&m_cacheLock);
        if (m_cachedCloud && fresh(m_cachedCloud->second))
            return m_cachedCloud->first;
    }
    const bool value = m_model.privateCloudAvailable();
    QMutexLocker locker(&m_cacheLock);
    m_cachedCloud = std::pair(value, m_clock.now());
    return value;
}

Availability availability() { return Readiness::process().availability(); }

bool cloudReady() { return Readiness::process().cloudReady(); }

bool offersOwnAI(const QString &message)
{
    return message.contains(u"connect your own AI") || message.contains(u"Connect your own AI") ||
           message.contains(u"connect another AI");
}

ClaudeFailure failure(const std::exception_ptr &error, ClaudeTiming &timing)
{
    try {
        std::rethrow_exception(error);
    } catch (const ClaudeFailureError &e) {
        return e.failure();
    } catch (const OnDeviceModel::Cancelled &) {
        return ClaudeFailure::Cancelled{};
    } catch (...) {
    }
    const QString description = describe(error);
    const auto says = [&](QStringView word) { return description.contains(word); };
    if (says(u"exceededContextWindowSize") || says(u"contextSizeExceeded"))
        return ClaudeFailure::Other{tooLong};
    if (says(u"guardrailViolation") || says(u"refusal"))
        return ClaudeFailure::Other{
            QStringLiteral("The built-in AI declined to work on this note. Connect your own AI to use AI here.")};
    if (says(u"unsupportedLanguageOrLocale"))
        return ClaudeFailure::Other{QStringLiteral(
            "The built-in AI doesn't support this note's language yet. Connect your own AI for this note.")};
    if (says(u"assetsUnavailable"))
        return ClaudeFailure::Other{
            QStringLiteral("The built-in AI is still downloading to this device. Try again in a few minutes.")};
    if (says(u"quotaLimitReached"))
        return ClaudeFailure::Other{QStringLiteral("Today's Private Cloud Compute allowance from Apple is used up for "
                                                   "long notes. It resets tomorrow; or connect your own AI.")};
    timing.log([&] { return QString(QStringLiteral("built-in AI failed: ") + description); });
    return ClaudeFailure::Other{notFinished};
}

} // namespace BuiltInAI
