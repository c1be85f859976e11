#pragma once

#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/OnDevice/BuiltInSchema.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <stop_token>

// The operating system's own language model as Velt uses it, and the few facts around it that decide where a
// request may go: the small model on this device, the larger private-cloud model that may take over input too
// long for it, the build and entitlement that allow the cloud, and the user's consent to send there. Every
// operation of the built-in AI goes through this seam, so a substitute model can stand in for the platform.
// Thread: any; the reply calls block their caller until the reply is whole or fails. Failure: the reply calls
// throw `Error` with the platform's description, or `Cancelled` once `stop` is requested; nothing else throws.
class OnDeviceModel {
public:
    // Whether the device model can run, and when not the platform's reason.
    enum class State { frameworkMissing, available, deviceNotEligible, intelligenceNotEnabled, modelNotReady, otherReason };
    enum class Where { device, privateCloud };

    // A platform error in its full textual form, which names the error's case.
    struct Error : std::exception {
        explicit Error(QString description) : description(std::move(description)) {}
        const char *what() const noexcept override { return "on-device model error"; }
        QString description;
    };
    struct Cancelled : std::exception {
        const char *what() const noexcept override { return "cancelled"; }
    };

    using Snapshot = std::function<void(const QString &wholeTextSoFar)>;

    virtual ~OnDeviceModel() = default;

    virtual State state() = 0;
    // The private-cloud model reports itself available on this system.
    virtual bool privateCloudAvailable() = 0;
    // The store build, the only one that may use the private cloud.
    virtual bool storeBuild() const = 0;
    // The process carries the private-cloud entitlement; worked out once.
    virtual bool cloudEntitled() = 0;
    // The user's consent to send to the private cloud: none when given, else the failure that says a card
    // now asks for it.
    virtual std::optional<ClaudeFailure> privateCloudConsent() = 0;
    // The user's list of connected AIs holds the built-in one.
    virtual bool usersAIsHoldBuiltIn() = 0;

    // A plain reply from the device, streamed: each snapshot is the whole text so far, which may rewrite
    // earlier text. Empty instructions make a conversation without any.
    virtual void stream(const QString &instructions, const QString &prompt, const Snapshot &onSnapshot,
                        std::stop_token stop) = 0;
    // A plain reply, whole.
    virtual QString reply(Where where, const QString &instructions, const QString &prompt, std::stop_token stop) = 0;
    // A reply held to `schema`, as its JSON text; `maxTokens` bounds its length, `includeSchemaInPrompt` also
    // shows the schema to the model.
    virtual QString guided(Where where, const QString &instructions, const QString &prompt, const DynamicSchema &schema,
                           std::optional<int> maxTokens, bool includeSchemaInPrompt, std::stop_token stop) = 0;
    // The platform's token count of a text, as instructions or as a prompt; none where it can't count.
    virtual std::optional<int> tokenCount(const QString &text, bool asInstructions) = 0;

    // This system's model. Linux has no such framework: it reports the framework missing, never the cloud,
    // and counts no tokens.
    static OnDeviceModel &platform();
};
