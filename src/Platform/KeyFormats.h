#pragma once

#include "Platform/KeychainStore.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The AI setup's options, in the order they are offered; their raw values are the same words.
enum class SetupOptionID { chatgpt, gemini, ollama, claude, openai, xai, openrouter, custom, websearch };
QString toRaw(SetupOptionID option);
std::optional<SetupOptionID> setupOptionIDFromRaw(const QString &raw);

// What one vendor's keys look like: the literal start, a pattern a whole cleaned key matches, and a phrase
// for the user that follows the vendor's name and "keys" in a sentence.
struct KeyFormat {
    QString prefix;
    QString pattern;
    QString description;
    bool operator==(const KeyFormat &) const = default;

    QJsonObject toJson() const;
    // Fails with a VeltError when one of the three members is missing or not a string.
    static KeyFormat fromJson(const QJsonObject &object);
};
size_t qHash(const KeyFormat &format, size_t seed = 0);

// The judgement of a key against the option the user is setting up.
struct KeyVerdict {
    struct Fits {
        QString key;
        bool operator==(const Fits &) const = default;
    };
    struct OtherProvider {
        QList<SetupOptionID> detected;
        QString key;
        bool operator==(const OtherProvider &) const = default;
    };
    struct Empty {
        bool operator==(const Empty &) const = default;
    };
    struct Incomplete {
        bool operator==(const Incomplete &) const = default;
    };
    struct DoesNotFit {
        bool operator==(const DoesNotFit &) const = default;
    };
    std::variant<Fits, OtherProvider, Empty, Incomplete, DoesNotFit> value;
    bool operator==(const KeyVerdict &) const = default;
};

// Recognition and redaction of API keys: anything that may hold a key passes through here before a person
// reads it. Redaction also removes, word for word, every key the application holds: the accounts of the
// store held by `holdKeysOf`, read afresh at each call so that a key saved a moment ago is caught.
// Thread: any; the held store is swapped under a lock and read on the calling thread. Failure: none; a
// keyring that refuses or holds no UTF-8 text reads as no key, and the patterns still apply.
namespace KeyFormats {
QList<KeyFormat> formats(SetupOptionID option);
// The bare key out of a pasted line: blanks, an upper-case variable name and "=", "bearer " and quotes go.
QString clean(const QString &text);
// The options whose formats the cleaned text fits, in table order, each once.
QList<SetupOptionID> detect(const QString &text);
KeyVerdict check(const QString &text, SetupOptionID expected);
// The cleaned key in a form that may be shown and logged.
QString mask(const QString &text);
// The options' display names as "A, B or C".
QString names(const QList<SetupOptionID> &options);
// Every key-shaped stretch becomes "[key removed]".
QString redact(const QString &text);
// Every held key and every value of `also` (8 characters or more) removed word for word, then `redact`.
QString redactKeys(const QString &text, const QStringList &also = {});

// The keyring whose `accounts` hold the keys `redactKeys` removes; the AI root holds its store while it lives.
struct HeldKeys {
    KeychainStore store;
    QStringList accounts;
};
void holdKeysOf(std::optional<HeldKeys> keys);
} // namespace KeyFormats
