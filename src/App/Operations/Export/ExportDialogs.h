#pragma once

#include "Export/ExportFormat.h"

#include <QString>

#include <optional>

// Where an interactive export goes, asked of the user: the window's file dialogs in the application, answers
// given in advance in tests.
// Thread: main thread; each call returns once the user answered. Failure: none; a cancelled dialog is nothing.
class ExportDialogs {
public:
    virtual ~ExportDialogs() = default;
    // The folder that the Markdown folder `exportName` is written into.
    virtual std::optional<QString> chooseFolder(const QString &exportName) = 0;
    // The file to write, suggested as `suggestedName` ("Plan.pdf"); the dialog asks before replacing a file.
    virtual std::optional<QString> chooseFile(const QString &suggestedName, ExportFormat format) = 0;
    // The Markdown folder `folder` exists already: true to add the pages to it, replacing same-named ones.
    virtual bool confirmReplace(const QString &folder) = 0;
};
