#pragma once

#include "Advice/PageAdvice.h"
#include "Advice/PolishedLayer.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <optional>

class Clock;
class CommandRegistry;
class EditorSession;
class LibraryOperations;
class WindowState;

// The sample page: a rough note of a discovery call in the notebook "Velt Sample", with a ready-made clean
// version and advice beside it, so that a user sees what the AI makes of a page without connecting one and
// without anything being sent. Made at most once: an existing sample page is reused as it is, edits and all.
// Thread: main thread only; the page and its side files are written on the editor's save writer, so the
// window does not wait for their syncs. Failure: `ensure` gives none when the notebook or page can't be made
// (the library operations have shown why; the caller adds its own sentence); a side file that can't be
// written is skipped.
namespace DemoNote {

QString notebookTitle(); // "Velt Sample"
QString sectionTitle();  // "Quick Notes"
QString pageTitle();     // "Sample: discovery call with Acme"
// The six lines of the call, joined by line feeds, without a final one.
QString body();

// The sample page: the first page so titled in any section of the first notebook titled "Velt Sample".
std::optional<PageInfo> find(const LibrarySnapshot &library);
// The sample page, made with its notebook and side files when it isn't there; only the page and its own
// attachment folder inside the library are written. Finishes on the main thread once all of it is on disk.
QFuture<std::optional<PageInfo>> ensure(LibraryOperations &operations, Clock &clock);
// Opens the page beside its clean version with the AI panel on its advice.
void show(const PageInfo &page, EditorSession &editor, WindowState &window, CommandRegistry &commands);

// The ready-made clean version; `basis` only sets its hash.
PolishedLayer clean(const QString &basis, const QDateTime &now);
// The ready-made advice.
PageAdvice advice(const QDateTime &now);

} // namespace DemoNote
