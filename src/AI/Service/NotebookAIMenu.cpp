#include "AI/Service/NotebookAIMenu.h"

#include "AI/Service/ClaudeService.h"

NotebookAIMenuModel notebookMenuModel(const FolderMeta &meta)
{
    NotebookAIMenuModel model;
    model.isPrivate = meta.aiPrivate();
    model.privateTitle = model.isPrivate ? QStringLiteral("Allow AI for This Notebook")
                                         : QStringLiteral("Never Send This Notebook to AI");
    const Proactivity current = meta.proactivity();
    const QList<std::pair<Proactivity, QString>> titles{{Proactivity::inherit, QStringLiteral("Use Global Setting")},
                                                        {Proactivity::off, QStringLiteral("Off")},
                                                        {Proactivity::quiet, QStringLiteral("Quiet")},
                                                        {Proactivity::active, QStringLiteral("Active")}};
    for (const auto &[value, title] : titles)
        model.proactivity.append({value, title, value == current});
    model.proactivityEnabled = !model.isPrivate;
    return model;
}

std::optional<QString> pauseLine(ClaudeService &claude)
{
    const std::optional<QString> reason = claude.blockReason();
    if (!reason || !claude.isBlocked())
        return std::nullopt;
    const std::optional<ClaudeService::LimitNotice> notice = claude.limitNotice();
    if (notice && notice->message == *reason)
        return std::nullopt;
    return reason;
}
