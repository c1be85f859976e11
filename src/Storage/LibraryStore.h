#pragma once

#include "Storage/LibraryModel.h"

#include <QString>

// Every change to the library on disk goes through the store.
class LibraryStore {
public:
    // The hidden data folder of a library: ".velt", or an older ".brindlow" when only that one exists.
    // The folder may not exist yet. Any thread may call this.
    static QString dataDirectory(const QString &root);
    // For callers that hold only a folder's path: a group when it holds ".group.yml", else a notebook
    // when it holds ".notebook.yml", else a section. Any thread may call this.
    static FolderKind kind(const QString &folder);
};
