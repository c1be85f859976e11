#pragma once

#include "Advice/NoteMode.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class LibraryOperations;
class Prefs;
struct LibrarySnapshot;

// The card that offers a page's notebook a sales checklist: when it is due, and what its three answers do. Any
// answer is remembered per notebook under "methodology.offer." and the notebook's id, so it is asked once.
// Thread: main (it reads the settings and writes through the library's operations). Failure: none of its own;
// a failed meta write is reported by the operations, and a notebook that has gone stores no answer.
namespace MethodologyOfferRules {

QString answeredKey(const QString &notebookID);

// The page's notebook id when the offer is due: the notebook is known, may be sent to AI, has no "mode" key
// at all and was not asked before, and the page's type (its own, else its advice's) is a sales one, or the
// page has no type but general and its text (title, line break, body; read only when needed) reads like a
// sales call.
std::optional<QString> offerFor(const LibrarySnapshot &snapshot, const QString &pageID, const Prefs &prefs,
                                const std::optional<NoteMode> &adviceMode, const std::function<QString()> &pageText);

// "Use" and the other methodologies: `operations` is none once the model has gone, and then nothing happens.
// The answer is stored only when the notebook was found.
void choose(LibraryOperations *operations, Prefs &prefs, const QString &notebookID, NoteMode mode);
// "No thanks".
void decline(Prefs &prefs, const QString &notebookID);

// The other methodologies of the card's menu, in its order.
const QList<NoteMode> &otherChoices();
const QString &question();
const QString &explanation();

} // namespace MethodologyOfferRules
