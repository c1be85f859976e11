/*
 * Builds a fixed sample page with a clean version and advice beside it, all from texts written
 * here. The three share one list of note lines, whose indexes tie each polished section and advice
 * item to the line it rests on. Making the page starts with a search by title; when that finds
 * nothing, the notebook is found or made, the library operations create the page, and their
 * callback writes the two side files from the text read back. Showing it opens the page, splits
 * the view and turns to the advice.
 */
#include "App/Operations/DemoNote.h"

#include "Advice/AdviceFiles.h"
#include "App/Core/AppLog.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/LibraryOperations.h"
#include "Index/DeepIndexer.h"
#include "Platform/Clock.h"
#include "Platform/Error.h"
#include "Storage/LibraryStore.h"

#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace DemoNote {

namespace {

// The clean version and the advice refer to these lines by index, 0 to 5, so inserting or moving a
// line means changing the indexes there too. The static list is built once, even if the main
// thread and the save writer ask for it at the same moment.
const QStringList &bodyLines()
{
    static const QStringList lines{
        QStringLiteral("call w/ Tova Lee (VP Ops, Acme Corp) \u2014 tues"),
        QStringLiteral("- they use 3 tools for field notes, nobody finds anything"),
        QStringLiteral("- budget approved for Q1?? tova thinks yes, CFO signs off"),
        QStringLiteral("- wants pilot for 20 ppl, maybe march"),
        QStringLiteral("- security review needed, SOC 2 report"),
        QStringLiteral("- next: send pricing + security pack, book demo w/ their IT lead"),
    };
    return lines;
}

const QString kModel = QStringLiteral("example");

// Copies the note lines at the given indexes into the section's source, in the order given: {3, 4}
// yields the pilot line and then the security review line. An index outside 0 to 5 breaks the
// precondition of at().
PolishedSection demoSection(const QString &heading, const QString &markdown, std::initializer_list<int> lines)
{
    PolishedSection section;
    section.heading = heading;
    section.markdown = markdown;
    for (int line : lines)
        section.source.append(bodyLines().at(line));
    return section;
}

// The quote is taken from the note itself rather than typed again, so it matches the page's
// original text character for character. Without an owner argument the item has none.
AdviceItem point(AdviceItem::Kind kind, const QString &text, int line, const std::optional<QString> &owner = {})
{
    AdviceItem item;
    item.kind = kind;
    item.text = text;
    item.quote = bodyLines().at(line);
    item.owner = owner;
    return item;
}

ChecklistItem row(const QString &item, const QString &note, const QString &state)
{
    ChecklistItem row;
    row.item = item;
    row.note = note;
    row.state = state;
    return row;
}

// A side file is written only where it stays inside the library and is not a folder already; the sample is
// worth showing without it, so a failure is logged and passed over.
void writeSideFile(LibraryStore &store, const QString &pageURL, const QString &name,
                   const std::function<void(const QString &)> &save)
{
    // The path found here serves for the checks and the notification; the save callback gets the
    // page's path and works out its own target from that.
    const std::optional<QString> path = AdviceFiles::sideFileWithin(pageURL, name, store.root());
    if (!path || QFileInfo(*path).isDir()) {
        qCWarning(lcApp).noquote() << "The sample page's side file was skipped:" << name;
        return;
    }
    try {
        // Building the content happens inside this call too, so a VeltError from either the
        // building or the saving ends in the log and leaves the page and the other side file
        // alone.
        save(pageURL);
    } catch (const VeltError &error) {
        qCWarning(lcApp).noquote() << "The sample page's side file was not written:" << error.sentence()
                                   << error.details();
        return;
    }
    // The save doesn't go through the store, so the store's write hook is called by hand, once for
    // the file and once for the folder holding it. It comes after the save, when the file is in
    // its final state.
    if (store.onWrite) {
        store.onWrite(*path);
        store.onWrite(QFileInfo(*path).absolutePath());
    }
}

} // namespace

QString notebookTitle() { return QStringLiteral("Velt Sample"); }
QString sectionTitle() { return QStringLiteral("Quick Notes"); }
QString pageTitle() { return QStringLiteral("Sample: discovery call with Acme"); }
QString body() { return bodyLines().join(u'\n'); }

std::optional<PageInfo> find(const LibrarySnapshot &library)
{
    // Titles are the only mark of the sample. The search stays in the first notebook with this
    // title, even if a later one of the same name holds the page.
    const auto notebook = std::find_if(library.notebooks.cbegin(), library.notebooks.cend(),
                                       [](const NotebookInfo &n) { return n.title == notebookTitle(); });
    if (notebook == library.notebooks.cend())
        return std::nullopt;
    const auto known = library.notebooksByID.constFind(notebook->id);
    if (known == library.notebooksByID.constEnd())
        return std::nullopt;
    for (const SectionInfo &section : known->allSections())
        for (const PageInfo &page : section.pages)
            if (page.title == pageTitle())
                return page;
    return std::nullopt;
}

QFuture<std::optional<PageInfo>> ensure(LibraryOperations &operations, Clock &clock)
{
    const auto none = [] { return QtFuture::makeReadyFuture(std::optional<PageInfo>()); };
    LibrarySession &library = operations.library();
    if (std::optional<PageInfo> page = find(library.snapshot()))
        return QtFuture::makeReadyFuture(page);

    std::optional<QString> notebookID;
    // Takes the first match, as find() does. With another choice among notebooks of the same name,
    // the new page could land where find() doesn't look, and the next call would make one more.
    for (const NotebookInfo &notebook : library.snapshot().notebooks)
        if (notebook.title == notebookTitle()) {
            notebookID = notebook.id;
            break;
        }
    if (!notebookID)
        if (const std::optional<NotebookInfo> made = operations.createNotebook(notebookTitle(), std::nullopt, sectionTitle(), false))
            notebookID = made->id;
    if (!notebookID)
        return none();
    // Asks for the snapshot again, because a notebook made just above wasn't in the one searched
    // before. If its id is still not there, the result is none.
    const auto notebook = library.snapshot().notebooksByID.constFind(*notebookID);
    if (notebook == library.snapshot().notebooksByID.constEnd())
        return none();
    // The page goes into whichever section comes first. The sample's own section title matters
    // only when the notebook is made here; an existing notebook may have lost or renamed that
    // section.
    const QList<SectionInfo> sections = notebook->allSections();
    if (sections.isEmpty())
        return none();

    // The page file goes straight in (not an undo step); the operations record it as our own write,
    // read its section again and answer "Create a notebook first." when the section has gone meanwhile.
    LibraryStore::NewPage page;
    page.title = pageTitle();
    page.body = body();
    const QDateTime now = clock.now();
    // The callback runs later on the save writer, so it holds a copy of the time instead of the
    // clock, and both side files get the same moment.
    return operations.createPageBeside(sections.first().id, page, [now](LibraryStore &store, const QString &url) {
        // The clean version must count as made from the text as it is on disk, or the next pass would redo it.
        QString readBack = body();
        try {
            // If this fails, readBack keeps the text that was handed over, and the side files are
            // still written with that text as the basis.
            readBack = store.readPage(url).body;
        } catch (const VeltError &error) {
            qCWarning(lcApp).noquote() << "The sample page was not read back:" << error.sentence() << error.details();
        }
        writeSideFile(store, url, QStringLiteral(".polished.json"),
                      [&](const QString &at) { AdviceFiles::savePolished(clean(readBack, now), at); });
        writeSideFile(store, url, QStringLiteral(".advice.json"),
                      [&](const QString &at) { AdviceFiles::saveAdvice(advice(now), at); });
    });
}

void show(const PageInfo &page, EditorSession &editor, WindowState &window, CommandRegistry &commands)
{
    // A sample page that is already open is left as it is and not opened a second time.
    if (!editor.openPage() || editor.openPage()->id != page.id)
        editor.openPageByID(page.id, false);
    // The clean view lives above this layer; its command is how the split reaches it.
    commands.run(QStringLiteral("layer.split"));
    window.showAdvice();
}

PolishedLayer clean(const QString &basis, const QDateTime &now)
{
    PolishedLayer layer = PolishedLayer::fresh(now);
    layer.model = kModel;
    layer.basisHash = DeepIndexer::hash(basis);
    // The sections follow the note from top to bottom and use each of its six lines once; only
    // "Pilot" draws on two. Their source comes from the fixed list, not from the basis, so a
    // different basis changes the hash but not the quoted lines.
    layer.sections = {
        demoSection(QStringLiteral("Attendees"), QStringLiteral("- Tova Lee, VP of Operations, Acme Corp"), {0}),
        demoSection(QStringLiteral("Situation"),
                    QStringLiteral("- Acme's team uses three tools for field notes, and nobody can find anything."), {1}),
        demoSection(QStringLiteral("Budget and sign-off"),
                    QStringLiteral("- Budget for Q1 is probably approved: Tova thinks so, not yet confirmed.\n"
                                   "- The CFO signs off."),
                    {2}),
        demoSection(QStringLiteral("Pilot"),
                    QStringLiteral("- A pilot for 20 people, possibly in March.\n"
                                   "- Acme needs a security review first, including our SOC 2 report."),
                    {3, 4}),
        demoSection(QStringLiteral("Next steps"),
                    QStringLiteral("- [ ] Send pricing and the security pack\n"
                                   "- [ ] Book a demo with Acme's IT lead"),
                    {5}),
    };
    return layer;
}

PageAdvice advice(const QDateTime &now)
{
    using Kind = AdviceItem::Kind;
    // Named because each of these texts appears twice in the advice, in the flow and again in the
    // gaps or action items; one constant keeps the two places identical.
    const QString budgetGap = QStringLiteral("The budget isn't confirmed: Tova only thinks Q1 is approved.");
    const QString noDates = QStringLiteral("Neither next step has a date.");
    const QString sendPricing = QStringLiteral("Send pricing and the security pack");
    const QString bookDemo = QStringLiteral("Book a demo with Acme's IT lead");
    const QString you = QStringLiteral("You");

    PageAdvice advice = PageAdvice::fresh(now);
    advice.model = kModel;
    advice.read = QStringLiteral("A first call with Tova Lee (VP of Operations, Acme Corp) about a 20-person pilot "
                                 "that needs a security review.");
    advice.mode = NoteMode::meeting;
    advice.flow = QList<AdviceItem>{
        point(Kind::gap, budgetGap, 2),
        point(Kind::question,
              QStringLiteral("Who else is involved before the CFO signs off, and when do they decide?"), 2),
        point(Kind::recommendation,
              QStringLiteral("Send the SOC 2 report with the pricing, so the security review doesn't push the pilot "
                             "past March."),
              4),
        point(Kind::action, sendPricing, 5, you),
        point(Kind::action, bookDemo, 5, you),
        point(Kind::gap, noDates, 5),
    };
    advice.gaps = {Gap{budgetGap, bodyLines().at(2)}, Gap{noDates, bodyLines().at(5)}};
    for (const QString &text : {sendPricing, bookDemo}) {
        ActionItem item;
        item.text = text;
        item.owner = you;
        advice.actionItems.append(item);
    }
    // The first question is also in the flow, typed out in both places, so a change of wording has
    // to be made twice. The second appears only here.
    advice.questions = {QStringLiteral("Who else is involved before the CFO signs off, and when do they decide?"),
                        QStringLiteral("What does Acme's security review need besides the SOC 2 report?")};
    // Each row gives the item, the remark and the state. Attendees count as "partial" because the
    // note names one person; the other three rows are "missing".
    advice.checklist = {
        row(QStringLiteral("Attendees listed"), QStringLiteral("Tova Lee only; who else was on the call?"),
            QStringLiteral("partial")),
        row(QStringLiteral("Decisions recorded"), QStringLiteral("No decisions yet"), QStringLiteral("missing")),
        row(QStringLiteral("Every next step has an owner"), QStringLiteral("No owner named"), QStringLiteral("missing")),
        row(QStringLiteral("Every next step has a date"), QStringLiteral("No dates"), QStringLiteral("missing")),
    };
    return advice;
}

} // namespace DemoNote
