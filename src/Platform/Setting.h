#pragma once

#include "Platform/Prefs.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

// One stored setting: its key and the value a reader gets when nothing, or a value of another type, is
// stored. A feature declares its settings as constants beside the code that reads them, so each key is
// spelt once and read with one type: `const Setting<bool> semanticSearch{"semanticSearch", true};`.
// Thread: as Prefs (any thread). Failure: a missing or mistyped value reads as the fallback.
template <class T>
struct Setting {
    const char *key;
    T fallback;

    QString name() const { return QString::fromLatin1(key); }

    // The stored value of this type; nothing when the key is missing or holds another type.
    std::optional<T> stored(const Prefs &prefs) const
    {
        if constexpr (std::is_same_v<T, bool>)
            return prefs.boolean(name());
        else if constexpr (std::is_same_v<T, QString>)
            return prefs.string(name());
        else if constexpr (std::is_same_v<T, QStringList>)
            return prefs.stringList(name());
        else if constexpr (std::is_same_v<T, double>)
            return prefs.number(name());
        else {
            static_assert(std::is_integral_v<T>, "a setting holds a bool, text, a list of texts or a number");
            if (const std::optional<qint64> value = prefs.integer(name()))
                return T(*value);
            return std::nullopt;
        }
    }
    T read(const Prefs &prefs) const { return stored(prefs).value_or(fallback); }
    void write(Prefs &prefs, const T &value) const { prefs.set(name(), QVariant::fromValue(value)); }
    void remove(Prefs &prefs) const { prefs.remove(name()); }
};
