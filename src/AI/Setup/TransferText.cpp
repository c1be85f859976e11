/*
 * Words a download's progress: `caption` joins the label, the sizes and the time from `timeLeft`,
 * dropping a reading that fails its test, while `percent` works out the bar's number by itself.
 */
#include "AI/Setup/TransferText.h"

#include "AI/Setup/OllamaSetup.h"

#include <QStringList>
#include <cmath>

namespace TransferText {

QString caption(const AISetupController::Transfer &transfer)
{
    QStringList parts{transfer.label};
    if (transfer.total >= 1)
        parts.append(OllamaSetup::gb(transfer.done) + QStringLiteral(" of ") + OllamaSetup::gb(transfer.total));
    const std::optional<double> remaining = transfer.remaining;
    if (remaining && std::isfinite(*remaining) && *remaining > 0 && transfer.fraction < 1.0)
        parts.append(timeLeft(*remaining));
    return parts.join(QStringLiteral(" · "));
}

QString timeLeft(double seconds)
{
    // Written as a negation so that NaN, which fails each comparison, ends here too.
    if (!(seconds >= 60))
        return QStringLiteral("less than a minute left");
    if (!std::isfinite(seconds))
        return QStringLiteral("more than a day left");
    // 90 s is 1.5 and becomes 2 minutes; 3599 s rounds to 60 and so reads "about 1 h 0 min left".
    const qint64 minutes = std::llround(seconds / 60);
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

int percent(double fraction)
{
    if (!std::isfinite(fraction) || fraction <= 0)
        return 0;
    // 0.999 is not yet done: truncation keeps 100 for a download that is whole.
    return fraction >= 1 ? 100 : static_cast<int>(fraction * 100);
}

} // namespace TransferText
