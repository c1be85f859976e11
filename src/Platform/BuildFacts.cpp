/*
 * Gathers compile-time macros into optional facts and joins them into one line; an undefined macro
 * leaves its field unset.
 */
#include "Platform/BuildFacts.h"

BuildFacts BuildFacts::compiled()
{
    BuildFacts facts;
#ifdef VELT_VERSION
    facts.version = QStringLiteral(VELT_VERSION);
#endif
#ifdef VELT_BUILD
    facts.build = QStringLiteral(VELT_BUILD);
#endif
#ifdef VELT_COMMIT
    facts.commit = QStringLiteral(VELT_COMMIT);
#endif
    return facts;
}

QString BuildFacts::text() const
{
    const QString commitText = commit ? QStringLiteral(", ") + *commit : QString();
    // With only a commit of abc123 this gives "dev (-, abc123)".
    return version.value_or(QStringLiteral("dev")) + QStringLiteral(" (") + build.value_or(QStringLiteral("-"))
           + commitText + u')';
}
