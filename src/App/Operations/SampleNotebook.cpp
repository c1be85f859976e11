/*
 * Fills a library that has no notebook with one sample notebook: a welcome page, a meeting page
 * and a page of ideas, each in its own section. Notebook, sections and pages are made through the
 * library operations, each step using the id the step before returned. The editor comes in at the
 * end, to open the meeting page.
 */
#include "App/Operations/SampleNotebook.h"

#include "App/Editing/EditorSession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"

namespace {

// The text starts right after the opening parenthesis, so the page has no blank first line. It
// shows headings, bold, italics, a table, open and done to-dos and a quote on one page.
const char *const kKickoff = R"(## Agenda
- Introductions
- **Scope** of the pilot and *timeline*
- Budget and next steps

## Notes
Acme Corp wants to start with one team of twelve people. Maria (head of operations) asked for a
weekly summary of progress; Tom will own the integration on their side.

| Topic | Owner | Due |
|---|---|---|
| Pilot plan | Maria | Friday |
| Data export | Tom | next week |

## To-dos
- [ ] Send the proposal
- [ ] Book the follow-up meeting
- [x] Share the slides

> Keep the first phase small.
)";

// Covers what the kickoff page lacks: a numbered list and struck-through text.
const char *const kIdeas = R"(Ideas worth trying, in no particular order:

1. A shared glossary for the sales and support teams
2. ~~Weekly~~ Fortnightly demos
3. Templates for meeting notes

Links between pages work too: see the kickoff notes in *Meetings*.
)";

const char *const kWelcome = R"(Velt keeps every page as a plain Markdown file in a folder you own, so any other
program can read and change your notes too.

- Pick a page on the left to open it; changes are saved as you type.
- Use the format bar above the page for headings, lists, to-dos, quotes and tables.
- Add tags under the title to find related pages later.
)";

} // namespace

bool createSampleNotebook(LibraryOperations &operations, EditorSession &editor)
{
    // One notebook of any kind is enough to stop, so a second run on the same library adds
    // nothing.
    if (!operations.library().snapshot().notebooks.isEmpty())
        return false;
    const std::optional<NotebookInfo> notebook =
        operations.createNotebook(QStringLiteral("Sample Notebook"), std::nullopt, QStringLiteral("Getting Started"), false);
    // The tests run left to right: first() may not be called on an empty list, and the first child
    // must be a section before its id is read below.
    if (!notebook || notebook->children.isEmpty() || !notebook->children.first().section())
        return false;
    const QString start = notebook->children.first().section()->id;
    operations.createPage(start, QStringLiteral("Welcome to Velt"), QString::fromUtf8(kWelcome), std::nullopt, {},
                          std::nullopt, false);
    // The two sections don't depend on each other: if one can't be made, its page is skipped and
    // the other still gets its own.
    const std::optional<SectionInfo> meetings = operations.createSection(notebook->id, QStringLiteral("Meetings"));
    const std::optional<SectionInfo> ideas = operations.createSection(notebook->id, QStringLiteral("Ideas"));
    std::optional<PageInfo> kickoff;
    if (meetings)
        kickoff = operations.createPage(meetings->id, QStringLiteral("Kickoff with Acme Corp"), QString::fromUtf8(kKickoff),
                                   std::nullopt, {QStringLiteral("acme"), QStringLiteral("sales")}, std::nullopt, false);
    if (ideas)
        operations.createPage(ideas->id, QStringLiteral("Ideas"), QString::fromUtf8(kIdeas), std::nullopt, {}, std::nullopt,
                         false);
    // Opened last, once the other pages have been asked for, and skipped when the kickoff page
    // wasn't made.
    if (kickoff)
        editor.openPageByID(kickoff->id);
    return true;
}
