// The words of the built-in catalog: what the wizard shows until a published catalog has loaded, whenever the
// published one cannot be used, and the base every published catalog is merged onto.
#include "App/Import/ImportCatalog.h"

namespace {

using Trouble = ConnectHelp::Trouble;
using Step = ConnectHelp::Step;

// The fields are filled by position in the tables below, and the first five are all QString, so
// swapping two of them compiles without a word. Button and illustration come before the longer
// instruction here, which isn't the order Step takes them in; stepsOf() does the reordering.
struct StepText {
    QString id;
    QString title;
    QString button;
    QString illustration;
    QString instruction;
    QList<Trouble> trouble;
    // The two optional fields come last so that most steps can stop after their trouble notes. A
    // step with a link but no highlight has to write std::nullopt first, as the Notion and Keep
    // "open" steps do; otherwise the link would land in `highlight`, which has the same type. Each
    // highlight given in this file repeats words from its step's instruction exactly, so reword
    // the two together.
    std::optional<QString> highlight = std::nullopt;
    std::optional<QString> link = std::nullopt;
};

// Turns the short table form into real steps, in the same order, and works out each help link from
// the tile and step ids. For tile "evernote" and step "export" the link is helpAddress() followed
// by "/evernote#export". That makes step ids part of the help page's addresses: renaming one moves
// the section the link points to.
QList<Step> stepsOf(const QString &tileID, const QList<StepText> &texts)
{
    QList<Step> steps;
    for (const StepText &t : texts) {
        steps.append(Step{t.id, t.title, t.instruction, t.button, t.link, t.highlight, t.illustration,
                          ImportCatalog::helpAddress() + u'/' + tileID + u'#' + t.id, t.trouble});
    }
    return steps;
}

// A tile without its time and help page, which tileOf() adds. Filled by position like StepText:
// id, name, summary and method are all QString, and so are the two lists alike in type, so order
// is the only thing that tells "comes across" from "does not come across".
struct TileText {
    QString id;
    QString name;
    QString summary;
    QString method;
    ImportCatalog::Detection detection;
    QStringList comesAcross;
    QStringList doesNotComeAcross;
    QString lastChecked;
    QList<Step> steps;
};

// The time is a separate argument because the two callers get it from different places: bundled()
// looks it up in times(), and appleNotesExport() passes its own sentence. The help page is built
// from the id in the form tileProblem() demands, helpAddress() + "/" + id, with no "#" part.
ImportCatalog::Tile tileOf(TileText t, const QString &time)
{
    return ImportCatalog::Tile{t.id, t.name, t.summary, time, t.method, t.detection, t.comesAcross,
                               t.doesNotComeAcross, t.lastChecked, ImportCatalog::helpAddress() + u'/' + t.id, t.steps};
}

// Shared by the "choose" steps whose button reads "Choose the Export…", since the fix names that
// button; the Obsidian and files tiles have other buttons and leave it out. It is built when the
// program starts, while the catalogs that copy it are built on first call, so bundled() and
// appleNotesExport() mustn't be called from another file's static initializers.
const Trouble kDoesNotSuggest{"Velt doesn't suggest my file",
                              "Click Choose the Export… and find it yourself; it's usually in Downloads."};

// Two steps of its own, signin and pick, followed by the shared import and done steps with some
// words changed. The shared text speaks of one new notebook called “From OneNote”, but here each
// OneNote notebook becomes a notebook of its own, so the sentences that say otherwise are
// replaced.
QList<Step> oneNoteSteps()
{
    QList<Step> steps = stepsOf(
        "onenote",
        {{"signin", "Sign in with Microsoft", "Sign in with Microsoft", "signin",
          "Velt opens Microsoft's sign-in page with a code to type. Sign in with the account that has your notebooks. "
          "Velt can only read notes.",
          {{"The page asks for a code", "Velt shows the code and copies it for you: paste it on the Microsoft page."},
           {"My work account says I need admin approval",
            "Your organization controls which apps may read OneNote. Ask your IT team, or export from OneNote and "
            "use Word/PDF/other files."},
           {"I signed in with the wrong account",
            "Choose Sign Out of Microsoft in Settings ▸ Import, then come back to this step and sign in again."}},
          QStringLiteral("Sign in")},
         {"pick", "Pick your notebooks", "Import These Notebooks", "list",
          "Tick the notebooks to bring in. Importing again later only brings what changed.",
          {{"A notebook is missing",
            "Only notebooks in your OneNote account (OneDrive) show here. Open the notebook in OneNote once so it "
            "syncs, then click Back and sign in again to see the list again."},
           {"It says Microsoft is busy",
            "Microsoft limits how fast notes can be read. Velt waits and carries on by itself."}}}});
    QList<Step> common = ImportCatalog::importSteps("onenote", "OneNote");
    // The indexes rely on importSteps() returning "import" first and "done" second. A step added
    // in front there would put this instruction on the wrong one.
    common[0].instruction = "Velt reads your OneNote notebooks and adds each one as its own notebook. You can stop, "
                            "and importing again later carries on.";
    // The note is found by its exact wording in importSteps(). If the problem is reworded there
    // and not here, nothing matches, no error shows, and the user is told to delete a “From
    // OneNote” notebook.
    for (Trouble &note : common[1].trouble) {
        if (note.problem == QLatin1StringView("I imported the wrong thing"))
            note.fix = "Each OneNote notebook became its own Velt notebook: delete the ones you don't want (Ctrl+Z "
                       "undoes it). Importing again later only brings what changed.";
    }
    // Gives signin, pick, import, done, the order expectedSteps("onenote") lists.
    return steps + common;
}

// Only an application name is given for detection. The download patterns stay empty because the
// notes come through a sign-in, so there is no export file to look for.
TileText oneNoteTile()
{
    return {
        "onenote", "OneNote", "Sign in with Microsoft and pick your notebooks. No export needed.", "direct",
        {{"Microsoft OneNote.app"}, {}},
        {"Notebooks, section groups, sections and pages", "Subpages", "Tables", "Images and attached files",
         "Created and modified dates"},
        {"Handwriting and drawings that OneNote can't export as images",
         "Anything OneNote's service doesn't hand over (listed in the report)"},
        "2026-09-25", oneNoteSteps()
    };
}

// Found either by the application or by exported files, so both detection lists are filled. The
// three steps here plus the two from importSteps() make the five that expectedSteps("evernote")
// asks for.
TileText evernoteTile()
{
    return {
        "evernote", "Evernote", "Export your notebooks as .enex files, then choose them.", "export",
        {{"Evernote.app"}, {"*.enex"}},
        {"Notes, with each notebook as a section", "Tags", "Images and attachments", "Created and modified dates"},
        {"Reminders", "Links between notes (they become plain text)", "Encrypted text"},
        "2026-09-25",
        stepsOf("evernote",
                {{"open", "Open Evernote", "Open Evernote", "app", "Velt opens Evernote on this device.",
                  {{"Evernote isn't on this device",
                    "Install Evernote from evernote.com and sign in, or sign in at evernote.com in your web browser "
                    "and export from there."}}},
                 {"export", "Export each notebook", "I've exported it", "menu",
                  "In the sidebar, click Notebooks. Right-click a notebook ▸ Export notebook…, choose ENEX (.enex) "
                  "and save it in Downloads. Repeat for each notebook.",
                  {{"I don't see Export",
                    "Update Evernote, then right-click the notebook in the Notebooks list (not a note)."},
                   {"Only 100 notes export at a time",
                    "Export whole notebooks rather than selected notes: notebooks have no limit."}},
                  QStringLiteral("Export notebook…")},
                 {"choose", "Choose the export", "Choose the Export…", "file",
                  "Choose the .enex files you exported (you can pick several). Velt offers the newest ones in "
                  "Downloads.",
                  {{"Velt says the file can't be read", "Export again as ENEX (.enex), not HTML."},
                   kDoesNotSuggest}}})
            + ImportCatalog::importSteps("evernote", "Evernote")
    };
}

TileText notionTile()
{
    return {
        "notion", "Notion", "Export your workspace as Markdown & CSV, then choose the .zip.", "export",
        {{"Notion.app"}, {"*Export-*.zip"}},
        {"Pages, with their subpages", "Databases, as tables", "Images and files"},
        {"Comments", "Database views and formulas (the values come across)", "Synced blocks stay as plain copies"},
        "2026-09-25",
        stepsOf("notion",
                {{"open", "Open Notion", "Open the Export Help", "browser",
                  "Velt opens Notion's help page on exporting. Then open Notion.",
                  {{"I'm not the workspace owner",
                    "Only owners can export a whole workspace. Export the pages you need from each page's ⋯ menu "
                    "instead."}},
                  std::nullopt, QStringLiteral("https://www.notion.com/help/export-your-content")},
                 {"export", "Export all workspace content", "I've exported it", "menu",
                  "In Notion, open Settings ▸ General ▸ Export all workspace content. Choose Markdown & CSV, include "
                  "subpages, and click Export. Save the .zip in Downloads (big workspaces arrive by email).",
                  {{"The export arrives by email", "Open the email from Notion and download the .zip into Downloads."},
                   {"There are several zips", "Choose the outer .zip; Velt opens the ones inside."}},
                  QStringLiteral("Export all workspace content")},
                 {"choose", "Choose the export", "Choose the Export…", "file",
                  "Choose the .zip Notion made. Velt offers the newest one in Downloads.",
                  {{"Pages are missing", "Export again with Include subpages switched on."}, kDoesNotSuggest}}})
            + ImportCatalog::importSteps("notion", "Notion")
    };
}

// The tile for reading the Notes app directly. forThisBuild() shows appleNotesExport() in its
// place, so a change of wording may be needed in both. This one still has to be here: its step ids
// are the ones expectedSteps() asks of a published catalog, and merged() takes its method and its
// empty detection. The phrase for the notes is passed to importSteps() because the default would
// read "your Apple Notes notes".
TileText appleNotesTile()
{
    return {
        "appleNotes", "Apple Notes", "Velt reads your notes straight from the Notes app. No export needed.", "direct",
        {},
        {"Folders, as sections", "Notes, with their formatting", "Images inside notes", "Created and modified dates"},
        {"PDFs, scans and other attachments (save them from Notes)", "Locked notes", "Recently Deleted"},
        "2026-09-25",
        stepsOf("appleNotes",
                {{"permission", "Allow Velt to read Notes", "Allow Access", "permission",
                  "Click Allow Access. macOS asks whether Velt may use Notes: click OK. Velt only reads; it never "
                  "changes your notes.",
                  {{"I clicked Don't Allow",
                    "Open System Settings ▸ Privacy & Security ▸ Automation ▸ Velt, switch on Notes, then click "
                    "Allow Access again."},
                   {"Nothing happens", "Open the Notes app once, then click Allow Access again."}},
                  QStringLiteral("OK")},
                 {"pick", "Pick the folders", "Import These Folders", "list", "Tick the folders to bring in.",
                  {{"A folder is missing",
                    "Folders in iCloud appear once Notes has synced. Open Notes, wait a moment, then try again."},
                   {"Locked notes aren't listed", "Unlock them in Notes first; locked notes can't be read."}}}})
            + ImportCatalog::importSteps("appleNotes", "Apple Notes", QStringLiteral("your notes from Apple Notes"))
    };
}

// No application is named, since the export is made in the web browser; only the downloaded
// "takeout-*.zip" can give Keep away. The tile id "keep" goes into the help links, while the name
// "Google Keep" goes into the sentences, so the new notebook is called “From Google Keep”.
TileText keepTile()
{
    return {
        "keep", "Google Keep", "Export Keep with Google Takeout, then choose the .zip.", "export",
        {{}, {"takeout-*.zip"}},
        {"Notes and checklists", "Labels, as tags", "Images", "Dates"},
        {"Reminders", "Note colors", "Collaborators"},
        "2026-09-25",
        stepsOf("keep",
                {{"open", "Open Google Takeout", "Open Google Takeout", "browser",
                  "Velt opens Google Takeout in your web browser, with Keep selected.",
                  {{"It asks me to sign in", "Sign in with the Google account that has your Keep notes."}},
                  std::nullopt, QStringLiteral("https://takeout.google.com/settings/takeout/custom/keep")},
                 {"export", "Create the export", "I've exported it", "menu",
                  "Check that only Keep is ticked, click Next step, then Create export. Google emails you when it's "
                  "ready: download the .zip into Downloads.",
                  {{"Everything is ticked", "Click Deselect all, then tick Keep."},
                   {"The export takes a while", "Small Keep exports take minutes; Google emails you the link."}},
                  QStringLiteral("Create export")},
                 {"choose", "Choose the export", "Choose the Export…", "file",
                  "Choose the takeout .zip. Velt offers the newest one in Downloads.",
                  {{"My browser unzipped it", "Choose the Takeout folder instead of the .zip."}, kDoesNotSuggest}}})
            + ImportCatalog::importSteps("keep", "Google Keep")
    };
}

// The vault is read where it lies, so there are no open and export steps: one "choose" step and
// the shared two make the three expectedSteps("obsidian") lists. Detection names the application
// only, as a vault is a folder and not a download with a known name.
TileText obsidianTile()
{
    return {
        "obsidian", "Obsidian", "Choose your vault folder. Links, embeds and tags carry over.", "folder",
        {{"Obsidian.app"}, {}},
        {"Folders, as sections", "Notes and front matter", "Wikilinks and embeds", "Tags and attachments"},
        {"Canvas files", "Plugin data (Dataview queries stay as text)"},
        "2026-09-25",
        stepsOf("obsidian",
                {{"choose", "Choose your vault", "Choose the Vault…", "file",
                  "Choose the vault folder. Velt offers the vaults Obsidian knows about on this device.",
                  {{"I don't know where my vault is",
                    "In Obsidian, click the vault name at the bottom left ▸ Manage vaults: it shows the path."},
                   {"My vault is in a synced folder",
                    "Make sure the files are on this device: let your sync app finish downloading the vault "
                    "folder."}}}})
            + ImportCatalog::importSteps("obsidian", "Obsidian")
    };
}

// Goes through the same five steps as Evernote, but the export is a folder with a name the user
// picks, so there is no download pattern to give.
TileText bearTile()
{
    return {
        "bear", "Bear", "Export your notes as Markdown, then choose the folder.", "export",
        {{"Bear.app"}, {}},
        {"Notes", "Tags", "Images (TextBundle export)"},
        {"Links between Bear notes (they become plain text)", "Pinned and archived states"},
        "2026-09-25",
        stepsOf("bear",
                {{"open", "Open Bear", "Open Bear", "app", "Velt opens Bear on this device.",
                  {{"Bear isn't on this device",
                    "Bear exports only from its Mac app. Export there, then copy the folder to this device."}}},
                 {"export", "Export your notes", "I've exported it", "menu",
                  "Click Notes in the sidebar, select all (⌘A), then File ▸ Export Notes… Choose Markdown (or "
                  "TextBundle to keep images) and a new folder.",
                  {{"Export is grayed out", "Select some notes first: click a note, then press ⌘A."},
                   {"Images are missing", "Export as TextBundle, which includes them."}},
                  QStringLiteral("Export Notes…")},
                 {"choose", "Choose the export", "Choose the Export…", "file", "Choose the folder you exported to.",
                  {{"Velt finds no notes", "Choose the folder that holds the .md or .textbundle files."},
                   kDoesNotSuggest}}})
            + ImportCatalog::importSteps("bear", "Bear")
    };
}

// Both defaults of importSteps() are replaced, because this tile's source isn't a notes
// application. They would have given "your Files notes" and “From Files”; the wizard says "your
// files" and “From your files” instead. Detection is empty, as loose documents point to no
// particular application or file name.
TileText filesTile()
{
    return {
        "files", "Word, PDF & other files", "Word (.docx), PDF, HTML, text or Markdown files: one page each.", "files",
        {},
        {"Text and headings", "Tables and lists (Word, HTML, Markdown)", "Images (Word, HTML)", "File dates"},
        {"Complex Word layouts (columns, text boxes)", "Text in scanned PDFs without a text layer"},
        "2026-09-25",
        stepsOf("files",
                {{"choose", "Choose your files", "Choose Files…", "file",
                  "Choose the files to bring in (you can pick many). Each becomes a page.",
                  {{"A file is grayed out",
                    "Velt reads Word (.docx), PDF, HTML, text and Markdown. Save other formats as one of these "
                    "first."},
                   {"An old .doc file won't open", "Open it in Word or LibreOffice and save it as .docx."}}}})
            + ImportCatalog::importSteps("files", "Files", QStringLiteral("your files"),
                                         QStringLiteral("From your files"))
    };
}

// The one tile that imports nothing, so importSteps() isn't added and its single step has the id
// "fresh", as expectedSteps("fresh") requires. The "comes across" list is used here to describe
// the two kinds of notebook on offer. The same word is also the tile's id, its method and the
// step's picture, each in its own position.
TileText freshTile()
{
    return {
        "fresh", "Start fresh",
        "No notes to bring? Start with a blank notebook, or a Sales notebook set up for sales calls.", "fresh",
        {},
        {"Blank notebook: one section and a first page, ready to type in",
         "Sales notebook: MEDDPICC as its checklist, a “Sample Co (sample)” section, and a first note from the Sales "
         "Meeting template"},
        {"Nothing to import"},
        "2026-10-22",
        stepsOf("fresh",
                {{"fresh", "Choose Blank or Sales notebook", "Start fresh", "fresh",
                  "Click Start fresh, then pick one. Blank notebook gives you one section and a first page, ready to "
                  "type in. Sales notebook uses MEDDPICC as its checklist and comes with a “Sample Co (sample)” "
                  "section and a first note from the Sales Meeting template: attendees, agenda, discussion, and next "
                  "steps with owner and date. Starting fresh from Getting Started? Click See an example in your "
                  "blank note to open a sample with its clean version and Advice.",
                  {{"Which one should I pick?",
                    "Sales notebook if you take notes on sales calls: Advice checks each note against MEDDPICC. "
                    "Otherwise, Blank notebook. You can change a notebook's methodology later from the note header's "
                    "menu: Methodology (All Notes in This Notebook)."},
                   {"I have notes to bring after all", "Click Back, then Bring your notes."},
                   {"I want a sample to play with",
                    "Starting fresh from Getting Started? Click See an example in your blank note to open a sample "
                    "with its clean version and Advice. Or pick Sales notebook: it comes with a sample section and a "
                    "first note. Or choose View ▸ Guided Tour, go to the last step and click Create a Sample "
                    "Notebook (shown while you have no notebooks)."}}}})
    };
}

// The order is the wizard's order and must equal tileOrder(). bundled() doesn't run problem() on
// its own result, so a mismatch wouldn't be reported here. A new tile needs an entry in this list,
// in tileOrder(), in expectedSteps() and in times().
QList<TileText> tileTexts()
{
    return {oneNoteTile(),   evernoteTile(), notionTile(), appleNotesTile(), keepTile(),
            obsidianTile(), bearTile(),     filesTile(),  freshTile()};
}

} // namespace

// Kept apart from the tile texts and looked up by tile id when bundled() builds the catalog. The
// "appleNotes" entry is about reading the Notes app directly; the export tile has a sentence of
// its own.
const QHash<QString, QString> &ImportCatalog::times()
{
    static const QHash<QString, QString> table{
        {"onenote", "About 5–15 minutes for most notebooks; large notebooks with many images take longer, since "
                    "Microsoft limits how fast notes can be read."},
        {"evernote", "About 5 minutes for most libraries; large ones with many images take longer."},
        {"notion", "About 10 minutes: Notion takes a few minutes to prepare the export, and big workspaces arrive by "
                   "email later."},
        {"appleNotes", "About 2–5 minutes for most libraries; thousands of notes take longer."},
        {"keep", "About 10–30 minutes: Google prepares the export and emails you when it's ready; the import itself "
                 "takes a minute or two."},
        {"obsidian", "About 1–2 minutes for most vaults; large vaults with many attachments take longer."},
        {"bear", "About 5 minutes for most libraries; large ones with many images take longer."},
        {"files", "A few seconds per file; large PDFs and Word files take a little longer."},
        {"fresh", "No time at all."},
    };
    return table;
}

// Builds the shared ending through stepsOf(), so the help links carry the calling tile's id. For
// ("keep", "Google Keep") the text says "your Google Keep notes" and “From Google Keep”, and the
// links end in "/keep#import" and "/keep#done". oneNoteSteps() depends on the order of the two
// steps and on the wording of the last trouble note.
QList<ConnectHelp::Step> ImportCatalog::importSteps(const QString &tileID, const QString &name,
                                                    const std::optional<QString> &notes,
                                                    const std::optional<QString> &notebook)
{
    const QString what = notes.value_or("your " + name + " notes");
    // Used twice below, in the import instruction and in the advice on undoing an import, so that
    // both name the same notebook.
    const QString into = notebook.value_or("From " + name);
    return stepsOf(
        tileID,
        {{"import", "Bringing your notes in…", "Import", "progress",
          "Velt reads " + what + " and adds them to a new notebook, “" + into + "”. You can stop and resume.",
          {{"It's taking a long time",
            "Big libraries with many images take a while. You can keep working; stop and resume any time."},
           {"I stopped it by mistake", "Click Resume: Velt carries on without reading everything again."}}},
         {"done", "Your notes are in", "Open imported notes", "report",
          "Here's what came across, and anything that couldn't be converted, with why.",
          {{"Some notes are missing",
            "Check the list of things that weren't converted. Exports sometimes leave out notes the app keeps "
            "elsewhere."},
           {"I imported the wrong thing",
            "Delete the “" + into + "” notebook (Ctrl+Z undoes it) and import again."}}}});
}

// Built once, on the first call, and shared by reference from then on. It serves both as the
// fallback and as the base for merged(), which takes only method and detection from it; a
// published catalog brings its own texts, general notes and date.
const ImportCatalog &ImportCatalog::bundled()
{
    static const ImportCatalog catalog = [] {
        ImportCatalog c;
        // Must stay the number problem() accepts, since a published catalog is held to the same
        // value.
        c.schema = 1;
        c.updated = "2026-10-22";
        for (TileText &t : tileTexts()) {
            // Read before the tile is moved in the next line. Inside that call the order of the
            // arguments isn't fixed, so the id could already have been moved away when the lookup
            // ran. An id the table doesn't have gives an empty time and no error.
            const QString time = times().value(t.id);
            c.tiles.append(tileOf(std::move(t), time));
        }
        // Help that belongs to no single tile. A published catalog replaces this list as a whole,
        // because merged() starts from the published copy and doesn't touch `general`.
        c.general = {
            {"I'm not sure which app I'm coming from",
             "Click Bring your notes and choose your export: Velt works out which app it came from. For loose "
             "documents, pick Word, PDF & other files. With nothing to bring, pick Start fresh."},
            {"My system asks for permission",
             "Velt reads only the folders and files you choose. Allow it; nothing happens without your click."},
            {"Nothing seems to happen",
             "Click Back and try the step again. If you're stuck, click Get help — it tells us which step you're on."},
        };
        return c;
    }();
    return catalog;
}

// No Notes app exists here to open or read: the notes are exported on a Mac and the folder copied over, so
// the tile names no application to look for (another program called "Notes" is not Apple's).
const ImportCatalog::Tile &ImportCatalog::appleNotesExport()
{
    // Keeps the id "appleNotes", so forThisBuild() can put it in the other tile's place and its
    // help links stay on the same page. The method is "export" and the steps follow the five of
    // the other exporting tiles. The time is written out at the end because times() describes the
    // direct import under this id.
    static const Tile tile = tileOf(
        {"appleNotes", "Apple Notes", "Export your notes from Notes as Markdown, then choose the folder.", "export",
         {},
         {"Notes, with their formatting", "Images exported with them", "Dates the files were saved"},
         {"Folders (export each folder on its own)", "Locked notes", "The notes' original created dates"},
         "2026-09-25",
         stepsOf("appleNotes",
                 {{"open", "Open Notes on your Mac", "Next", "app",
                   "Apple Notes exports from the Notes app on a Mac. Open Notes there.",
                   {{"Some notes aren't there",
                     "Notes in iCloud appear once Notes has synced. Open Notes and wait a moment."}}},
                  {"export", "Export your notes", "I've exported it", "menu",
                   "In Notes, open a folder and select its notes (click a note, then ⌘A). Choose File ▸ Export To ▸ "
                   "Markdown, and save them to a new folder. Repeat for each folder you want, then copy the folders "
                   "to this device.",
                   {{"Export To is grayed out", "Select some notes first: click a note, then press ⌘A."},
                    {"Only one note was exported",
                     "Select all the notes in the folder (⌘A) before File ▸ Export To ▸ Markdown."},
                    {"Locked notes aren't exported", "Unlock them in Notes first."}},
                   QStringLiteral("Export To")},
                  {"choose", "Choose the export", "Choose the Export…", "file", "Choose the folder you exported to.",
                   {{"Velt finds no notes", "Choose the folder that holds the .md files Notes saved."},
                    kDoesNotSuggest}}})
             + importSteps("appleNotes", "Apple Notes")},
        "About 5 minutes for most libraries, most of it exporting from Notes.");
    return tile;
}
