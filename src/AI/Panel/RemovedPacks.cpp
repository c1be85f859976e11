#include "AI/Panel/RemovedPacks.h"

#include "Advice/NoteMode.h"
#include "App/Core/Messages.h"
#include "App/Operations/LibraryOperations.h"
#include "Storage/LibrarySnapshot.h"

namespace RemovedPacks {

QString sentence(const QList<Cleared> &cleared)
{
    QStringList labels;
    QStringList pairs;
    for (const Cleared &each : cleared) {
        if (!labels.contains(each.label))
            labels.append(each.label);
        pairs.append(QStringLiteral("\u201C") + each.notebookTitle + QStringLiteral("\u201D (") + each.label +
                     QLatin1Char(')'));
    }
    labels.sort();
    return QStringLiteral("Velt no longer offers the ") + labels.join(QStringLiteral(" and ")) +
           QStringLiteral(" checklist, so ") + pairs.join(QStringLiteral(", ")) + QStringLiteral(" now ") +
           (cleared.size() == 1 ? QStringLiteral("has") : QStringLiteral("have")) + QStringLiteral(" none.");
}

std::optional<QString> clear(const LibrarySnapshot &snapshot, LibraryOperations &operations, Messages &messages)
{
    // Every write reads the library again and puts a new snapshot in place of `snapshot`: what the sentence
    // needs is taken first, and the notebooks are written after the walk.
    QList<Cleared> cleared;
    QStringList ids;
    for (const NotebookInfo &notebook : snapshot.notebooks) {
        const std::optional<QString> word = notebook.meta.map.value(u"mode");
        if (!word)
            continue;
        for (const auto &[removed, label] : removedNoteModes()) {
            if (removed != *word)
                continue;
            ids.append(notebook.id);
            cleared.append({notebook.title, label});
            break;
        }
    }
    if (cleared.isEmpty())
        return std::nullopt;
    for (const QString &id : std::as_const(ids))
        operations.setNotebookMode(id, std::nullopt);
    const QString text = sentence(cleared);
    messages.setStatusMessage(text);
    return text;
}

} // namespace RemovedPacks
