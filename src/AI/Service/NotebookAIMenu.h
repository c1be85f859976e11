#pragma once

#include "Storage/FolderMeta.h"
#include "Storage/Proactivity.h"

#include <QList>
#include <QString>

#include <optional>

class ClaudeService;

// What a notebook's "AI" menu offers, worked out from the notebook's meta alone: the never-send switch and
// the four proactivity choices, which a never-send notebook greys out.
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
    bool operator==(const NotebookAIMenuModel &) const = default;
};
NotebookAIMenuModel notebookMenuModel(const FolderMeta &meta);

// The line shown while AI requests are paused, or none: no line once the pause has run out, nor when the
// limit notice already says the same.
std::optional<QString> pauseLine(ClaudeService &claude);
