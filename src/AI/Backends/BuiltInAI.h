#pragma once

#include <QString>

#include <variant>

// The operating system's own language model. This desktop offers none yet, so it always answers
// unavailable, with the sentence the settings show.
// Thread: any. Failure: none.
namespace BuiltInAI {
struct Available {
    bool operator==(const Available &) const = default;
};
struct Unavailable {
    QString reason;
    bool operator==(const Unavailable &) const = default;
};
using Availability = std::variant<Available, Unavailable>;

Availability availability();
inline bool isAvailable(const Availability &a) { return std::holds_alternative<Available>(a); }
} // namespace BuiltInAI
