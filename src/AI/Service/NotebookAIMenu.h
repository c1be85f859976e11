#pragma once

#include "Advice/NoteMode.h"
#include "Storage/FolderMeta.h"
#include "Storage/Proactivity.h"

#include <QList>
#include <QString>

#include <optional>

class ClaudeService;
class LibraryOperations;
class Prefs;

// What a notebook's "AI" menu offers, worked out from the notebook's meta alone: the never-send switch, the
// four proactivity choices, which a never-send notebook greys out, and the note type of its pages: detected per
// page, one of the sales methodologies, or another note type.
// Thread: any (a value). Failure: none; a missing notebook reads as an empty meta.
struct NotebookAIMenuModel {
    struct Choice {
        Proactivity value;
        QString title;
        bool checked = false;
        bool operator==(const Choice &) const = default;
    };
    bool isPrivate = false;
    // "Allow AI for This Notebook" or "Never Send This Notebook to AI".
    QString privateTitle;
    QList<Choice> proactivity;
    bool proactivityEnabled = true;

    struct ModeChoice {
        // None: the type is detected for each page.
        std::optional<NoteMode> mode;
        QString title;
        // The note type's symbol name; none for "Per Page".
        QString icon;
        bool checked = false;
        bool operator==(const ModeChoice &) const = default;
    };
    ModeChoice perPage;
    QList<ModeChoice> methodologies;
    QList<ModeChoice> otherTypes;
    bool operator==(const NotebookAIMenuModel &) const = default;
};
NotebookAIMenuModel notebookMenuModel(const FolderMeta &meta);
// A proactivity level as menus and the page header's pass line name it.
QString proactivityLabel(Proactivity proactivity);
// Gives the notebook the chosen note type. Choosing a sales methodology also records that the notebook was
// offered one, so the advice does not offer it again.
void chooseNotebookMode(LibraryOperations &operations, Prefs &prefs, const QString &notebookID,
                        const std::optional<NoteMode> &mode);

// The line shown while AI requests are paused, or none: no line once the pause has run out, nor when the
// limit notice already says the same.
std::optional<QString> pauseLine(ClaudeService &claude);
