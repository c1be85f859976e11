#pragma once

#include <QString>

// How tags are compared and stored: one normal form for every tag a page or a filter holds. Pure; any
// thread; never fails.
namespace Tagging {
// Trimmed, leading "#"s removed, lower case.
QString normalize(QStringView tag);
} // namespace Tagging
