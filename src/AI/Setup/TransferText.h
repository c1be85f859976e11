#pragma once

#include "AI/Setup/AISetupController.h"

#include <QString>

// The words under a download's progress bar. A reading the download can't vouch for (no total, a time that
// is not a positive finite number, a download already whole) is left out rather than shown wrong.
// Thread: any (pure). Failure: none.
namespace TransferText {

// The label, then "1.0 GB of 4.0 GB" when the total is known, then the time left while one is due; joined by
// " · ".
QString caption(const AISetupController::Transfer &transfer);
// "less than a minute left", "about 2 min left" or "about 1 h 0 min left"; minutes round halves up.
QString timeLeft(double seconds);
// The bar's value in whole percent, within 0–100 whatever the fraction reads.
int percent(double fraction);

} // namespace TransferText
