#pragma once

class EditorSession;
class LibraryOperations;

// "--sample": a small notebook to try Velt on, made only in a library that has no notebook yet. Returns
// whether it made one.
// Thread: main thread only. Failure: none of its own; the library operations report theirs.
bool createSampleNotebook(LibraryOperations &operations, EditorSession &editor);
