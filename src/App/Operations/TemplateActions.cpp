/*
 * Turns stored templates into new pages and the open page into a template. Every operation reaches
 * the templates through a TemplateStore made on the spot for the folder under the library's data
 * directory, so no template is held between calls. What is kept is the palette's rows, together
 * with the folder stamp that tells whether they still hold. Saving works on the editor's open page
 * after its pending typing is flushed.
 */
#include "App/Operations/TemplateActions.h"

#include "App/Editing/EditorSession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Core/Messages.h"
#include "Platform/Clock.h"
#include "Storage/LibraryStore.h"

#include <QDir>

TemplateActions::TemplateActions(LibrarySession &library, EditorSession &editor, LibraryOperations &operations,
                                 Messages &messages, Clock &clock, QObject *parent)
    : QObject(parent), m_library(library), m_editor(editor), m_operations(operations), m_messages(messages),
      m_clock(clock)
{
}

QString TemplateActions::folder() const
{
    return QDir(m_library.store().dataDirectory()).filePath(QStringLiteral("templates"));
}

QList<PageTemplate> TemplateActions::templates() const
{
    // Seeding comes before loading, so the first listing already includes what was seeded.
    const TemplateStore store(folder());
    store.seedIfNeeded();
    return store.load();
}

void TemplateActions::createPage(const PageTemplate &pageTemplate)
{
    const PageTemplate::Rendered page = pageTemplate.rendered(m_clock.now());
    m_operations.createPage(std::nullopt, page.title, page.body, std::nullopt, pageTemplate.tags, pageTemplate.mode, true);
}

QList<PaletteItem> TemplateActions::paletteRows()
{
    const std::optional<FileStamp> stamp = FileStamp::of(folder());
    // The first test matters: two empty optionals compare equal, so without it a folder that has
    // no stamp would pass as unchanged and never be listed.
    if (stamp && stamp == m_listedStamp)
        return m_paletteRows;
    m_paletteRows.clear();
    for (const PageTemplate &listed : templates()) {
        const QString title = QStringLiteral("New Page from Template: ") + listed.name;
        m_paletteRows << PaletteItem{QStringLiteral("cmd:") + title, PaletteItem::Kind::command, title,
                                     QStringLiteral("Command"), QString(),
                                     [this, url = listed.url] {
                                         // The row captures the template's url, not its content,
                                         // and looks it up in a new listing. If the template has
                                         // gone since, the loop ends and no page is made.
                                         for (const PageTemplate &current : templates())
                                             if (current.url == url)
                                                 return createPage(current);
                                     }};
    }
    // Seeding may have made the folder: its stamp is taken after the listing.
    m_listedStamp = FileStamp::of(folder());
    return m_paletteRows;
}

QString TemplateActions::suggestedName() const
{
    const auto &open = m_editor.openPage();
    if (!open)
        return {};
    return open->doc.meta.value(u"title").value_or(QString());
}

bool TemplateActions::canSaveCurrentPage() const
{
    return m_editor.openPage().has_value();
}

void TemplateActions::saveCurrentPage(const QString &name)
{
    if (!m_editor.openPage())
        return;
    m_editor.flushPendingSave();
    // Asked for again because the flush may have changed the open page; this way the saved
    // document is the one the flush left.
    const auto &open = m_editor.openPage();
    if (!open)
        return;
    try {
        TemplateStore(folder()).saveFromPage(name, open->doc);
        // Reached only when saving didn't throw, so success and failure are never both reported.
        m_messages.setStatusMessage(QStringLiteral("Saved “%1” as a template.").arg(name));
    } catch (const VeltError &error) {
        m_messages.report(error);
    }
}
