#pragma once

#include "AI/Proactive/EngineState.h"
#include "App/Core/ThemePalette.h"
#include "Storage/Proactivity.h"

#include <QDateTime>
#include <QString>

#include <optional>

class ClaudeService;
class ProactiveEngine;

// The page header's one-line account of what the AI is doing for the open page, and the sentences about a
// pass that other views share. The line is decided from plain inputs, so every rule is checked without a
// window; `read` gathers them from the engine and the service.
// Thread: main thread for `read`, any for the rest (values). Failure: none; missing facts read as quiet.
namespace PassBadge {

// How urgent the line is; it picks the colour.
enum class Urgency { quiet, working, attention };

struct Line {
    QString text;
    Urgency urgency = Urgency::quiet;
    bool operator==(const Line &) const = default;
};

struct Inputs {
    QString pageID;
    // The connected AI's display name; none for an endpoint the service cannot name.
    std::optional<QString> statusName;
    bool isPrivate = false;
    EngineState state;
    std::optional<QString> statePage;
    // The page's effective proactivity.
    Proactivity proactivity = Proactivity::quiet;
    std::optional<QString> progressLine;
    QDateTime now;

    static Inputs read(const ProactiveEngine &engine, const ClaudeService &claude, const QString &pageID,
                       const QDateTime &now);
};

Line line(const Inputs &inputs);
// Secondary text when quiet, the palette's AI colour while working, orange when paused or failed.
RGBColor colour(Urgency urgency, const ThemePalette &palette);
inline constexpr RGBColor orange = 0xF59E0B;

// The sentences the advice feed and the clean view say too, written once here: the tooltip of a control that
// runs a pass at once (naming its registered chord), a note longer than the device's AI can read, and a page the
// AI has not read yet. `name`: the AI's name, none for an unnamed one.
QString runNowHelp(const std::optional<QString> &name);
QString tooLong(const std::optional<QString> &name);
QString emptyAdvice(const std::optional<QString> &name);

} // namespace PassBadge
