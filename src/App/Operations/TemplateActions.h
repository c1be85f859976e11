#pragma once

#include "App/Operations/PageTemplates.h"
#include "App/Core/PaletteItem.h"
#include "Platform/FileStamp.h"

#include <QObject>

#include <optional>

struct AppServices;
class Clock;
class EditorSession;
class LibraryOperations;
class LibrarySession;
class Messages;

// New pages from templates and the open page saved as one, for the template menu, the palette and the
// save-as-template sheet. Lists read the templates folder afresh (seeding it the first time), so edits made
// in other editors show at once.
// Thread: main thread only. Failure: failures go to Messages.
class TemplateActions : public QObject {
    Q_OBJECT
public:
    TemplateActions(LibrarySession &library, EditorSession &editor, LibraryOperations &operations, Messages &messages,
                    Clock &clock, QObject *parent = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    QString folder() const;
    QList<PageTemplate> templates() const;

    // Renders the template for now and makes a page of it in the selected section, opened.
    void createPage(const PageTemplate &pageTemplate);
    // The palette's "New Page from Template: …" rows. The palette asks on every keystroke, so the list is read
    // again only when the folder's stamp moves (a template added, removed or renamed); a row reads its template
    // when it runs, so an edit made in place is used too.
    QList<PaletteItem> paletteRows();
    // What the sheet's name field starts with: the open page's own title, else nothing.
    QString suggestedName() const;
    bool canSaveCurrentPage() const;
    // The open page (with its typing written first) as a new template; the name is kept as typed.
    void saveCurrentPage(const QString &name);

private:
    LibrarySession &m_library;
    EditorSession &m_editor;
    LibraryOperations &m_operations;
    Messages &m_messages;
    Clock &m_clock;
    std::optional<FileStamp> m_listedStamp;
    QList<PaletteItem> m_paletteRows;
};
