#pragma once

#include <QVariant>

#include <optional>

// Reading the loosely typed values that come back from the editor page.
namespace EditorValues {
// The value as a number when it is one (Booleans and numeric text are not).
std::optional<double> number(const QVariant &v);
// The integer value of a number, else 0.
int integer(const QVariant &v);
// The integer value of a number, else fallback.
int integer(const QVariant &v, int fallback);
bool isString(const QVariant &v);
} // namespace EditorValues
