#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class LibraryOperations;
class Selection;

// The letter index beside a long notebook sorted by title: which notebook gets one and where each letter
// jumps. Computed from the current snapshot each time it is asked;
// Thread: main thread only (it reads the model's objects). Failure: none.
namespace AlphabetIndex {

struct Entry {
    QString letter;
    // The first section or section group of the notebook filed under the letter.
    std::optional<QString> targetID;
    bool operator==(const Entry &) const = default;
};

// "A" to "Z", then "#".
const QStringList &alphabet();
// The letter a title files under: its first character with case and accents dropped, "#" when that is
// not a letter A to Z or the title is blank.
QString letterOf(const QString &title);
// One entry per letter of the alphabet, in its order. Unpinned children win their letter; a pinned child
// only takes a letter nobody else has.
QList<Entry> entries(const LibraryOperations &operations, const QString &notebookID);
// The selected notebook when it qualifies, else the first that does in the sidebar's order: expanded,
// sorted A to Z and holding more than thirty sections and groups.
std::optional<QString> stripNotebook(const LibraryOperations &operations, const Selection &selection);

} // namespace AlphabetIndex
