#pragma once

#include "Storage/LibraryModel.h"

#include <QString>

#include <optional>

class Clock;
class CommandRegistry;
class EditorSession;
class LibraryOperations;
class PageActions;
class Selection;

// What a user picks under "Start fresh": an empty notebook ready to type in, or one set up for sales calls.
enum class FreshStart { blank, sales };

// Notebooks that give a user with nothing to bring something to start from: the sample notebook "Welcome to
// Velt" (the tour's button and "--sample") and the blank and sales notebooks of "Start fresh". Everything is
// written through the library operations, so each change is the model's own write; the one undo step they
// leave is the sample notebook's section rename.
// Thread: main thread only. Failure: the library operations show every failure; a notebook that could not be
// made, or lost its first section, stops the operation (the empty notebook stays).
class SampleNotebooks {
public:
    // `commands` gives the chords the welcome page teaches, so it never names one that doesn't exist.
    SampleNotebooks(LibraryOperations &operations, Selection &selection, EditorSession &editor, PageActions &pages,
                    const CommandRegistry &commands, Clock &clock);

    // Returns the new notebook as the library has it at the end, none when it wasn't made.
    std::optional<NotebookInfo> createSampleNotebook();
    std::optional<NotebookInfo> startFresh(FreshStart kind);

private:
    std::optional<QString> firstSectionOf(const QString &notebookID) const;
    std::optional<NotebookInfo> current(const QString &notebookID) const;
    // Into the sidebar's expanded rows, which also writes "expandedIDs".
    void expand(const QString &notebookID);

    LibraryOperations &m_operations;
    Selection &m_selection;
    EditorSession &m_editor;
    PageActions &m_pages;
    const CommandRegistry &m_commands;
    Clock &m_clock;
};
