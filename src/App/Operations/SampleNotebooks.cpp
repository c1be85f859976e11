/*
 * Makes starter notebooks: the sample one with its welcome pages, or a blank or sales one for a
 * fresh start. Both ways create a notebook, find its first section through the library's snapshot,
 * add pages there and expand the notebook in the sidebar. Because each operation changes the
 * library, the code carries ids from step to step and looks the notebook up again at the end. The
 * sales notebook's page comes from a template file, the other pages from text built here.
 */
#include "App/Operations/SampleNotebooks.h"

#include "Advice/NoteMode.h"
#include "App/Core/CommandChords.h"
#include "App/Core/SidebarItem.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Operations/PageActions.h"
#include "App/Operations/PageTemplates.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/Clock.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QPointer>

namespace {

// The chords are written into the page as they stand when it is made; a chord changed later
// doesn't alter the page. Each %1 is filled in its own line before joining, so one chord's text
// can't disturb another's.
QString welcomeText(const CommandRegistry &commands)
{
    const auto chord = [&](const char *id) { return chordOrTitle(commands, QString::fromLatin1(id)); };
    const QStringList lines{
        QStringLiteral("# Welcome"),
        QString(),
        QStringLiteral("This page is a plain Markdown file \u2014 open it in your file manager with **Show in Folder**."),
        QString(),
        QStringLiteral("## Try these"),
        QString(),
        QStringLiteral("- [ ] Press %1 and type the name of a page").arg(chord("view.palette")),
        QStringLiteral("- [ ] Paste a screenshot into this page"),
        QStringLiteral("- [ ] Add a tag under the title"),
        QStringLiteral("- [ ] Select two notes in the list (Ctrl-click) and press **Summarize 2 notes**"),
        QString(),
        QStringLiteral("| Shortcut | Does |"),
        QStringLiteral("| --- | --- |"),
        QStringLiteral("| %1 | New page |").arg(chord("page.new")),
        QStringLiteral("| %1 | Search everything |").arg(chord("find.allNotes")),
        QStringLiteral("| %1 | Run an AI pass now |").arg(chord("ai.runPass")),
        QString(),
        QStringLiteral("==Highlights==, <u>underline</u>, ~~strikethrough~~ and `code` all work."),
    };
    return lines.join(u'\n');
}

const QString kSubpageBody = QStringLiteral("Subpages sit under their parent and move with it.\n");
// Each rough line a paragraph of its own: lines parted by one line feed would read as one.
const QString kMeetingBody = QStringLiteral(
    "sync w/ tova + bruno\n\nship importer fri\n\nbruno to fix sync bug\n\nbudget ok'd?? need number\n");

} // namespace

SampleNotebooks::SampleNotebooks(LibraryOperations &operations, Selection &selection, EditorSession &editor,
                                 PageActions &pages, const CommandRegistry &commands, Clock &clock)
    : m_operations(operations), m_selection(selection), m_editor(editor), m_pages(pages), m_commands(commands),
      m_clock(clock)
{
}

// Looks the notebook up by id in the library's present snapshot. A notebook that is gone and one
// without sections give the same empty answer.
std::optional<QString> SampleNotebooks::firstSectionOf(const QString &notebookID) const
{
    const LibrarySnapshot &library = m_operations.library().snapshot();
    const auto notebook = library.notebooksByID.constFind(notebookID);
    if (notebook == library.notebooksByID.constEnd())
        return std::nullopt;
    const QList<SectionInfo> sections = notebook->allSections();
    if (sections.isEmpty())
        return std::nullopt;
    return sections.first().id;
}

// Returns a copy from the present snapshot, so it includes sections renamed and pages added since
// createNotebook() returned its own value.
std::optional<NotebookInfo> SampleNotebooks::current(const QString &notebookID) const
{
    const LibrarySnapshot &library = m_operations.library().snapshot();
    const auto notebook = library.notebooksByID.constFind(notebookID);
    return notebook == library.notebooksByID.constEnd() ? std::nullopt : std::optional<NotebookInfo>(*notebook);
}

// The setter takes the whole set, so the present one is read and extended; passing just this id
// would collapse the rows already open.
void SampleNotebooks::expand(const QString &notebookID)
{
    QSet<QString> expanded = m_selection.expandedIDs();
    expanded.insert(notebookID);
    m_selection.setExpandedIDs(expanded);
}

std::optional<NotebookInfo> SampleNotebooks::createSampleNotebook()
{
    // The notebook starts with a section called "Quick Notes", which is renamed below.
    const std::optional<NotebookInfo> made = m_operations.createNotebook(
        QStringLiteral("Welcome to Velt"), QStringLiteral("indigo"), QStringLiteral("Quick Notes"), false);
    if (!made)
        return std::nullopt;
    const QString notebookID = made->id;
    const std::optional<QString> sectionID = firstSectionOf(notebookID);
    // No section means nowhere to put pages: the notebook is returned as it stands, neither filled
    // nor expanded.
    if (!sectionID)
        return current(notebookID);

    // The one undo step the sample leaves: its section's rename. A failed rename keeps "Quick Notes".
    m_operations.renameSection(*sectionID, QStringLiteral("Getting Started"));
    const std::optional<PageInfo> start = m_operations.createPage(*sectionID, QStringLiteral("Start here"),
                                                                  welcomeText(m_commands), std::nullopt, {},
                                                                  std::nullopt, false);
    // The start page is the subpage's parent and the page to open. Without it the other two pages
    // are skipped as well, but the notebook is still expanded and returned.
    if (start) {
        // Each addition rescans, so the subpage finds its parent and every page the next order.
        m_operations.createPage(*sectionID, QStringLiteral("A subpage"), kSubpageBody, start->id, {}, std::nullopt,
                                false);
        m_operations.createPage(*sectionID, QStringLiteral("Meeting notes example"), kMeetingBody, std::nullopt, {},
                                toRaw(NoteMode::meeting), false);
        // Opened after the other pages are made, so the subpage and the meeting example are
        // already in the library by then.
        m_editor.openPageByID(start->id, false);
    }
    expand(notebookID);
    return current(notebookID);
}

// Both kinds share the first half, up to selecting the new section. After that, blank adds an
// empty page and opens it for typing, while sales sets the notebook's mode and adds a page from a
// template without opening it here.
std::optional<NotebookInfo> SampleNotebooks::startFresh(FreshStart kind)
{
    const bool blank = kind == FreshStart::blank;
    const std::optional<NotebookInfo> made =
        m_operations.createNotebook(blank ? QStringLiteral("My Notebook") : QStringLiteral("Sales"), std::nullopt,
                                    blank ? QStringLiteral("Notes") : QStringLiteral("Sample Co (sample)"), false);
    if (!made)
        return std::nullopt;
    const QString notebookID = made->id;
    const std::optional<QString> sectionID = firstSectionOf(notebookID);
    // Gives nothing here although the notebook exists, whereas createSampleNotebook() returns the
    // notebook in the same case.
    if (!sectionID)
        return std::nullopt;
    expand(notebookID);
    m_selection.setSidebarSelection(SidebarItem::section(*sectionID));

    if (blank) {
        const std::optional<PageInfo> page = m_operations.createPage(*sectionID, QStringLiteral("My first page"),
                                                                     QString(), std::nullopt, {}, std::nullopt, false);
        // Returns the value from creation, not a fresh lookup; the notebook is already expanded
        // and its section selected.
        if (!page)
            return made;
        // The example link lasts until the user types, so it is offered before the page is opened
        // for typing.
        m_pages.offerExample(page->id);
        m_editor.openPageForTyping(page->id);
    } else {
        // Set on the notebook because the built-in "Sales Meeting" text has no mode line, so a
        // page made from it brings no mode of its own.
        m_operations.setNotebookMode(notebookID, NoteMode::sales);
        const TemplateStore templates(
            QDir(m_operations.library().store().dataDirectory()).filePath(QStringLiteral("templates")));
        // Seeding comes first because it acts only while the folder is missing. In a folder that
        // already exists it does nothing, and ensure() below then writes "Sales Meeting" back if
        // its file was deleted.
        templates.seedIfNeeded();
        if (const std::optional<PageTemplate> salesMeeting = templates.ensure(QStringLiteral("Sales Meeting"))) {
            // The time comes from the injected clock, so a test can fix it. The built-in's title
            // "Meeting — {{isodate}}" ends in that day's date.
            const PageTemplate::Rendered page = salesMeeting->rendered(m_clock.now());
            m_operations.createPage(*sectionID, page.title, page.body, std::nullopt, salesMeeting->tags,
                                    salesMeeting->mode, true);
        }
    }
    return current(notebookID);
}
