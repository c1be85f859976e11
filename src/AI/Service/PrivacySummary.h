#pragma once

#include <QList>
#include <QString>

#include <optional>

class Prefs;

// Where the user's notes and other data go under the AI settings as saved right now, one plain line per
// destination: this device, the chosen AI, web search, shared recaps when that service is live, and the
// application itself. It only reads the settings and the consents.
// Thread: any (reads the settings store). Failure: none; a setting of the wrong type reads as absent.
namespace PrivacySummary {

struct Line {
    // A freedesktop icon name; a theme without it shows the line without an icon.
    QString icon;
    QString title;
    QString text;
    bool operator==(const Line &) const = default;
};

// What the settings cannot say: facts of this build and machine.
struct Facts {
    // The on-device model may hand what is too long for it to the platform's private cloud.
    bool privateCloudPossible = false;
    // The host that keeps shared recaps while that service is live; none while it is not.
    std::optional<QString> recapHost;
    bool builtInAvailable = false;
    bool operator==(const Facts &) const = default;
};
// This build on this machine.
Facts current();

QList<Line> lines(Prefs &prefs, const Facts &facts);
// The one sentence for a first start.
QString oneLine(Prefs &prefs, const Facts &facts);

} // namespace PrivacySummary
