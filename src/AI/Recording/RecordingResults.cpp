/*
 * Renders a next step as an unchecked Markdown task line.
 */
#include "AI/Recording/RecordingResults.h"

#include <QStringList>

QString RecordingResults::stepMarkdown(const Step &step)
{
    QStringList said;
    if (step.owner)
        said.append(*step.owner);
    if (step.due)
        said.append(*step.due);
    // With only "Friday" due, "Call" becomes "- [ ] Call — Friday".
    return QStringLiteral("- [ ] ") + step.text + (said.isEmpty() ? QString() : QStringLiteral(" — ") + said.join(QStringLiteral(", ")));
}
