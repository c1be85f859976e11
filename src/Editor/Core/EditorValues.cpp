/*
 * Reads numbers and strings out of variants by their stored type, without QVariant's own
 * conversions, so the text "3" or a Boolean is no number here.
 */
#include "Editor/Core/EditorValues.h"

#include <cmath>
#include <limits>

namespace EditorValues {

std::optional<double> number(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

int integer(const QVariant &v, int fallback)
{
    // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. A non-number, NaN or an
    // infinity gives the fallback, while a finite 1e12 is clamped to 2147483647.
    const auto n = number(v);
    if (!n || !std::isfinite(*n))
        return fallback;
    // A page could send any double; clamp instead of relying on an undefined cast.
    const double t = std::trunc(*n);
    if (t >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(t);
}

int integer(const QVariant &v)
{
    return integer(v, 0);
}

bool isString(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

} // namespace EditorValues
