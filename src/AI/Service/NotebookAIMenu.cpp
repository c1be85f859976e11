/*
 * Turns a notebook's stored AI settings into the rows of a menu, and writes a chosen note type
 * back. notebookMenuModel() only reads the meta it is given, so a changed setting shows once the
 * model is built again. pauseLine() is separate: it asks the service for its current state.
 */
#include "AI/Service/NotebookAIMenu.h"

#include "AI/Service/ClaudeService.h"
#include "App/Operations/LibraryOperations.h"
#include "Platform/Prefs.h"

QString proactivityLabel(Proactivity proactivity)
{
    switch (proactivity) {
    case Proactivity::inherit:
        return QStringLiteral("Use Global Setting");
    case Proactivity::off:
        return QStringLiteral("Off");
    case Proactivity::quiet:
        return QStringLiteral("Quiet");
    case Proactivity::active:
        return QStringLiteral("Active");
    }
    return {};
}

NotebookAIMenuModel notebookMenuModel(const FolderMeta &meta)
{
    NotebookAIMenuModel model;
    model.isPrivate = meta.aiPrivate();
    model.privateTitle = model.isPrivate ? QStringLiteral("Allow AI for This Notebook")
                                         : QStringLiteral("Never Send This Notebook to AI");
    const Proactivity current = meta.proactivity();
    for (const Proactivity value : allProactivities())
        model.proactivity.append({value, proactivityLabel(value), value == current});
    // A private notebook still lists its levels with the current one checked; they just can't be
    // chosen.
    model.proactivityEnabled = !model.isPrivate;

    const std::optional<QString> raw = meta.mode();
    // A stored type that noteModeFromRaw() doesn't know counts as none, so “Per Page” is the row
    // checked.
    const std::optional<NoteMode> mode = raw ? noteModeFromRaw(*raw) : std::nullopt;
    model.perPage = {std::nullopt, QStringLiteral("Per Page (Detect Automatically)"), {}, !mode};
    for (const NoteMode each : allNoteModes()) {
        if (each == NoteMode::general)
            continue;
        // The methodologies go by their own names; the menu's other types by their labels.
        const QString title = each == NoteMode::sales ? QStringLiteral("MEDDPICC") : label(each);
        (isMethodology(each) ? model.methodologies : model.otherTypes).append({each, title, icon(each), mode == each});
    }
    return model;
}

std::optional<QString> pauseLine(ClaudeService &claude)
{
    const std::optional<QString> reason = claude.blockReason();
    if (!reason || !claude.isBlocked())
        return std::nullopt;
    const std::optional<ClaudeService::LimitNotice> notice = claude.limitNotice();
    // The same text would otherwise stand twice, once as the limit notice and once as this line.
    if (notice && notice->message == *reason)
        return std::nullopt;
    return reason;
}

void chooseNotebookMode(LibraryOperations &operations, Prefs &prefs, const QString &notebookID,
                        const std::optional<NoteMode> &mode)
{
    // The offer is recorded only after the type was stored, so a failed change leaves no mark.
    // Going back to per page, or to a type that is no methodology, doesn't touch an earlier
    // record.
    if (operations.setNotebookMode(notebookID, mode) && mode && isMethodology(*mode))
        prefs.set(QStringLiteral("methodology.offer.") + notebookID, true);
}
