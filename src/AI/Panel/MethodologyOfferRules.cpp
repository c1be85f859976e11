#include "AI/Panel/MethodologyOfferRules.h"

#include "AI/Proactive/PassPrompts.h"
#include "AI/Service/NotebookAIMenu.h"
#include "Advice/NextQuestions.h"
#include "App/Operations/LibraryOperations.h"
#include "Platform/Prefs.h"
#include "Storage/LibrarySnapshot.h"

namespace MethodologyOfferRules {

QString answeredKey(const QString &notebookID) { return QStringLiteral("methodology.offer.") + notebookID; }

std::optional<QString> offerFor(const LibrarySnapshot &snapshot, const QString &pageID, const Prefs &prefs,
                                const std::optional<NoteMode> &adviceMode, const std::function<QString()> &pageText)
{
    if (!snapshot.pagesByID.contains(pageID))
        return std::nullopt;
    const std::optional<NotebookInfo> notebook = snapshot.notebook(snapshot.pagesByID.value(pageID).sectionID);
    if (!notebook || notebook->meta.aiPrivate() || notebook->meta.map.contains(u"mode"))
        return std::nullopt;
    if (prefs.boolean(answeredKey(notebook->id)).value_or(false))
        return std::nullopt;
    // The type the pass works to (the page's own, else the one it detected) outranks the words: an offer
    // calling a page a sales call beside a pass that calls it a meeting contradicts itself.
    std::optional<NoteMode> typed = PassPrompts::pageNoteMode(snapshot.pagesByID.value(pageID).mode);
    if (!typed)
        typed = adviceMode;
    if (typed && isMethodology(*typed))
        return notebook->id;
    if (typed && *typed != NoteMode::general)
        return std::nullopt;
    if (MethodologyOffer::looksLikeSales(pageText()))
        return notebook->id;
    return std::nullopt;
}

void choose(LibraryOperations *operations, Prefs &prefs, const QString &notebookID, NoteMode mode)
{
    if (operations)
        chooseNotebookMode(*operations, prefs, notebookID, mode);
}

void decline(Prefs &prefs, const QString &notebookID) { prefs.set(answeredKey(notebookID), true); }

const QList<NoteMode> &otherChoices()
{
    static const QList<NoteMode> modes{NoteMode::bant, NoteMode::spiced};
    return modes;
}

const QString &question()
{
    static const QString text = QStringLiteral("This looks like a sales call. Use MEDDPICC?");
    return text;
}

const QString &explanation()
{
    static const QString text = QStringLiteral("MEDDPICC is a checklist for qualifying sales deals.");
    return text;
}

} // namespace MethodologyOfferRules
