/*
 * Supplies the process-wide model for a system without the on-device framework: it reports the
 * framework missing, turns down the cloud and throws from the reply calls.
 */
#include "AI/Backends/OnDevice/OnDeviceModel.h"

#include "Platform/BuildFlavor.h"

namespace {

// Without the framework nothing reaches the reply calls: availability stops every request first.
class MissingFramework final : public OnDeviceModel {
public:
    State state() override { return State::frameworkMissing; }
    bool privateCloudAvailable() override { return false; }
    bool storeBuild() const override { return BuildFlavor::appStore(); }
    bool cloudEntitled() override { return false; }
    // An empty result would mean that consent was given, so a failure has to be returned here.
    std::optional<ClaudeFailure> privateCloudConsent() override { return ClaudeFailure::Unavailable{}; }
    bool usersAIsHoldBuiltIn() override { return false; }
    void stream(const QString &, const QString &, const Snapshot &, std::stop_token) override { throw missing(); }
    QString reply(Where, const QString &, const QString &, std::stop_token) override { throw missing(); }
    QString guided(Where, const QString &, const QString &, const DynamicSchema &, std::optional<int>, bool,
                   std::stop_token) override
    {
        throw missing();
    }
    // No value means that counting isn't possible, which callers must keep apart from a count of
    // 0.
    std::optional<int> tokenCount(const QString &, bool) override { return std::nullopt; }

private:
    static Error missing() { return Error(QStringLiteral("the on-device language model framework is missing")); }
};

} // namespace

OnDeviceModel &OnDeviceModel::platform()
{
    // Made on the first call, which the language guards against concurrent callers; it holds no
    // state, so threads can share it.
    static MissingFramework model;
    return model;
}
