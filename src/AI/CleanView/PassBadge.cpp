#include "AI/CleanView/PassBadge.h"

#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/NotebookAIMenu.h"
#include "Platform/RelativeDate.h"

namespace PassBadge {

Inputs Inputs::read(const ProactiveEngine &engine, const ClaudeService &claude, const QString &pageID,
                    const QDateTime &now)
{
    return {.pageID = pageID,
            .statusName = claude.statusName(),
            .isPrivate = claude.isPrivate(pageID),
            .state = engine.state(),
            .statePage = engine.statePage(),
            .proactivity = engine.proactivity(pageID),
            .progressLine = engine.progressLine(pageID),
            .now = now};
}

Line line(const Inputs &in)
{
    using Kind = EngineState::Kind;
    const QString name = in.statusName.value_or(QStringLiteral("Velt"));
    const bool thisPage = !in.statePage || *in.statePage == in.pageID;
    const EngineState &state = in.state;
    if (in.isPrivate)
        return {name + QStringLiteral(" off (private)"), Urgency::quiet};
    // A pause holds every page's requests, so it shows whichever page is open.
    if (state.kind == Kind::paused) {
        if (state.text.contains(u"busy"))
            return {name + QStringLiteral(" busy"), Urgency::attention};
        if (state.text.contains(u"down for a moment"))
            return {name + QStringLiteral(" down for a moment"), Urgency::attention};
        if (state.text.contains(u"limit"))
            return {name + QStringLiteral(" paused (limit)"), Urgency::attention};
        return {name + QStringLiteral(" is paused"), Urgency::attention};
    }
    if (state.kind == Kind::failed && thisPage)
        return {name + QStringLiteral(": retry"), Urgency::attention};
    if (state.kind == Kind::working && state.text == in.pageID) {
        if (in.progressLine && !in.progressLine->isEmpty())
            return {*in.progressLine, Urgency::working};
        return {in.statusName ? *in.statusName + QStringLiteral(" reading…") : QStringLiteral("Velt is reading…"),
                Urgency::working};
    }
    if (state.kind == Kind::waiting && thisPage && in.proactivity == Proactivity::active)
        return {name + (state.trigger == PassTrigger::typingPause ? QStringLiteral(" after pause") : QStringLiteral(" soon")),
                Urgency::quiet};
    if (state.kind == Kind::updated && thisPage)
        return {name + QStringLiteral(" · ") + RelativeDate::since(state.at, in.now), Urgency::quiet};
    return {name + QStringLiteral(" · ") + proactivityLabel(in.proactivity), Urgency::quiet};
}

RGBColor colour(Urgency urgency, const ThemePalette &palette)
{
    switch (urgency) {
    case Urgency::working:
        return palette.ai;
    case Urgency::attention:
        return orange;
    case Urgency::quiet:
        break;
    }
    return palette.secondary;
}

QString runNowHelp(const std::optional<QString> &name)
{
    return name ? QStringLiteral("Run a pass with %1 now (Ctrl+Alt+P)").arg(*name)
                : QStringLiteral("Run a pass now (Ctrl+Alt+P)");
}

QString tooLong(const std::optional<QString> &name)
{
    return QStringLiteral("This note is longer than %1 can read at once on this device, so its end may be left out.")
        .arg(name.value_or(QStringLiteral("your AI")));
}

QString emptyAdvice(const std::optional<QString> &name)
{
    return QStringLiteral("After you pause, finish a paragraph or leave the page, %1 reads what changed and shows what "
                          "this note is about, its checklist, gaps, action items and four questions to ask. Your notes "
                          "are never changed without you.")
        .arg(name.value_or(QStringLiteral("Velt")));
}

} // namespace PassBadge
