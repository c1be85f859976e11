#pragma once

#include <QList>
#include <QString>

#include <optional>

class LibraryOperations;
class Messages;
struct LibrarySnapshot;

// Notebooks whose note type is no longer offered lose it once per launch, and the status line says which.
// Thread: main. Failure: a failed meta write is reported by the operations; the notebook is still named.
namespace RemovedPacks {

struct Cleared {
    QString notebookTitle;
    QString label;
    bool operator==(const Cleared &) const = default;
};
// "Velt no longer offers the … checklist, so “A” (…), “B” (…) now have none."
QString sentence(const QList<Cleared> &cleared);

// Removes the "mode" key of every notebook that names a removed note type, as the notebook menu writes it
// ("modified" untouched, one undo step each), and puts the sentence in the status line; none when no
// notebook had one.
std::optional<QString> clear(const LibrarySnapshot &snapshot, LibraryOperations &operations, Messages &messages);

} // namespace RemovedPacks
