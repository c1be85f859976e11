#pragma once

#include "Advice/NoteMode.h"

#include <QList>
#include <QString>

#include <optional>

struct LibrarySnapshot;
class ProactiveEngine;
struct PageInfo;

// What the page header's note-type menu shows for one page: which note type the page is treated as and where
// that comes from (its own front matter, its notebook, the last pass's detection), the rows to choose from,
// and whether the notebook's methodology submenu belongs under them.
// Thread: main thread for `read`, any for the rest (values). Failure: none; a word that names no note type
// counts as none, a notebook missing from the snapshot as no notebook.
struct PageModeSources {
    std::optional<NoteMode> own;
    // The notebook's "mode", whatever type it names (a methodology too).
    std::optional<NoteMode> notebook;
    std::optional<NoteMode> detected;
    // The note type of the methodology the notebook sets for its pages.
    std::optional<NoteMode> methodology;
    bool operator==(const PageModeSources &) const = default;

    static PageModeSources read(ProactiveEngine &engine, const LibrarySnapshot &snapshot, const PageInfo &page);
};

struct PageModeMenuModel {
    struct Row {
        // None: "Detect Automatically".
        std::optional<NoteMode> mode;
        QString title;
        // The symbol name shown beside the title: "checkmark" on the page's own choice.
        QString icon;
        bool operator==(const Row &) const = default;
    };
    QString title;
    // The symbol of the note type the title names; `general` when none does.
    QString icon;
    Row detect;
    QList<Row> detectable;
    QList<Row> meetingTemplates;
    QList<Row> packs;
    // The notebook whose methodology submenu closes the menu; none for a page in no notebook.
    std::optional<QString> notebookID;
};

// "BANT", "SPICED", "MEDDPICC" for the sales type, else the note type's label and " checklist".
QString methodologyName(NoteMode mode);
QString pageModeTitle(const PageModeSources &sources);
PageModeMenuModel pageModeMenu(const PageModeSources &sources, const std::optional<QString> &notebookID);
