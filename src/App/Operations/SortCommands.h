#pragma once

#include "Storage/SortMode.h"

#include <QList>
#include <QString>

struct AppServices;
class LibraryOperations;
class Selection;

// The sort commands of the Page menu: "Sort Pages", "Sort Sections" and "Sort Notebooks", each a submenu
// of the modes its list offers and "Save Current Sort as Manual Order"; the page sorts are also palette
// rows. Thread: main thread only. Failure: the operations report their own.
namespace SortCommands {

enum class Target { pages, sections, notebooks };

// The sort chords: Ctrl, Ctrl+Shift and Ctrl+Alt+Shift with the digit of the mode's place among all six
// modes, so a mode keeps its digit in every list.
QString shortcut(Target target, SortMode mode);
QString modeTitle(SortMode mode);
// The modes each sort list offers.
QList<SortMode> modes(Target target);

void registerWith(AppServices &services, LibraryOperations &operations, Selection &selection);

} // namespace SortCommands
