#pragma once

class EditorSession;
class LibraryOperations;

// "--sample": a small notebook to try Velt on, made only in a library that has no notebook yet.
// Returns whether it made one.
bool createSampleNotebook(LibraryOperations &operations, EditorSession &editor);
