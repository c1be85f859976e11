/*
 * Runs the wizard that brings notes in from another app: choose a tile, walk through its catalog
 * steps, import, and open the result. start resets the state, loads the catalog and looks for
 * installed apps; primary acts on the current step, and advance, go and back move between steps.
 * Reaching the import step starts a job through ImportRunner, except for OneNote, whose own
 * controller does the work while the wizard follows its phases. Answers arrive later, so counters
 * mark which run, detection or load still counts. Nearly every state change goes through set,
 * which signals it.
 */
#include "App/Import/BringNotesController.h"

#include "App/Core/FriendlyError.h"
#include "App/Core/Messages.h"
#include "App/Editing/EditorSession.h"
#include "App/Import/ImportRunner.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Operations/OneNote/OneNoteImportController.h"
#include "Platform/BuildFacts.h"
#include "Platform/KeyFormats.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>


namespace {

const QString kStopped = QStringLiteral(
    "Stopped. Nothing was added yet. Click Resume to carry on \u2014 Velt won't read everything again.");
// The catalog's id for the step that runs the import: advance and go start a run on reaching it,
// and primaryLabel, primary and back treat it apart.
const QString kImportStep = QStringLiteral("import");

QString quoted(const QString &text) { return u'\u201C' + text + u'\u201D'; }

// "1 note", "2 notes": plain digits, the plural's "s" left out for one.
QString counted(int count, const QString &noun, const QString &plural = QStringLiteral("s"))
{
    return QString::number(count) + u' ' + noun + (count == 1 ? QString() : plural);
}

} // namespace

BringNotesController::BringNotesController(LibrarySession &library, Selection &selection, EditorSession &editor,
                                           Messages &messages, JobRegistry &jobs, Prefs &prefs, Clock &clock,
                                           HTTPTransport &transport, QObject *parent)
    : QObject(parent),
      m_library(library),
      m_selection(selection),
      m_editor(editor),
      m_messages(messages),
      m_transport(transport),
      m_runner(std::make_unique<ImportRunner>(library, jobs, prefs, clock)),
      m_catalog(ImportCatalog::bundled().forThisBuild())
{
    const ImportDetector detector;
    // The services are plain function members, so they can be replaced. Each lambda holds its own
    // copy of the detector, which outlives the local one. `choose` and `startFresh` get no value
    // here; their callers test them before use.
    m_services.find = [detector](const ImportCatalog &catalog, bool withDownloads) {
        return detector.findLater(catalog, withDownloads);
    };
    m_services.recognise = [](const QStringList &items) { return ExportDetector::detectLater(items); };
    m_services.open = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    m_services.openApp = [detector](const QString &app) { detector.openApp(app); };
    m_services.downloadsFolder = detector.downloadsFolder;
}

// Defaulted here because deleting through the unique_ptr needs ImportRunner as a complete type,
// which this file includes.
BringNotesController::~BringNotesController() = default;

// One value for the whole process, handed out by reference, so a tile can be asked for before a
// wizard is showing. The catalog load in start picks it up.
std::optional<QString> &BringNotesController::pendingTile()
{
    static std::optional<QString> pending;
    return pending;
}

// Sets one field and signals only when the value differs. T is deduced from both arguments, so
// callers spell out the type, as in std::optional<QString>(), where a bare std::nullopt wouldn't
// compile. The signal goes out per field: a directly connected listener may see a state with some
// fields already new and others still old.
template <class T>
void BringNotesController::set(T &field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

// Maps a tile to the reader for its export. "onenote" has no entry, so startImport does nothing
// for that tile.
std::optional<ImportSource> BringNotesController::source(const QString &tileID)
{
    static const QHash<QString, ImportSource> sources{
        {QStringLiteral("evernote"), ImportSource::evernote}, {QStringLiteral("notion"), ImportSource::notion},
        {QStringLiteral("keep"), ImportSource::keep},         {QStringLiteral("bear"), ImportSource::bear},
        {QStringLiteral("obsidian"), ImportSource::obsidian}, {QStringLiteral("files"), ImportSource::files},
        {QStringLiteral("appleNotes"), ImportSource::appleNotes}};
    const auto found = sources.constFind(tileID);
    return found == sources.cend() ? std::nullopt : std::optional(*found);
}

QString BringNotesController::notConvertedTitle(int count)
{
    return count == 1 ? QStringLiteral("1 thing wasn't converted, and why")
                      : QString::number(count) + QStringLiteral(" things weren't converted, and why");
}

// Must run before the import step is reached, since startImport builds the job from m_inputs. The
// same list in the same order keeps the job, so a stopped import can carry on; the same files in
// another order count as other inputs.
void BringNotesController::setInputs(const QStringList &inputs)
{
    // Other inputs are another import: a later start reads them from the beginning.
    if (inputs != m_inputs)
        m_job.reset();
    set(m_inputs, inputs);
}

std::optional<ImportCatalog::Tile> BringNotesController::tile() const
{
    return m_tileID ? m_catalog.tile(*m_tileID) : std::nullopt;
}

// ---------------------------------------------------------------- Derived

std::optional<QString> BringNotesController::suggestion() const
{
    // Obsidian is left out of this loop because a vault found says more than the app: it gets its
    // own phrase just below, either the folder or the app, not both.
    QStringList phrases;
    for (const QString &id : m_foundApps)
        if (const auto found = m_catalog.tile(id); found && found->name != u"Obsidian")
            phrases << found->name;
    if (!m_vaults.isEmpty())
        phrases << QStringLiteral("an Obsidian folder");
    else if (m_foundApps.contains(u"obsidian"))
        phrases << QStringLiteral("Obsidian");
    // In catalog order, so the sentence reads the same each time.
    for (const ImportCatalog::Tile &tile : m_catalog.tiles)
        if (!m_downloads.value(tile.id).isEmpty() && !m_foundApps.contains(tile.id))
            phrases << QStringLiteral("a ") + tile.name + QStringLiteral(" export in Downloads");
    if (phrases.isEmpty())
        return std::nullopt;
    // Once the last phrase is taken off, an empty list means there was exactly one, which both
    // uses below rely on. Evernote and a vault give "We found Evernote and an Obsidian folder on
    // this device. Import from them?"; Evernote alone ends in "it?".
    const QString last = phrases.takeLast();
    const QString list = phrases.isEmpty() ? last : phrases.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return QStringLiteral("We found ") + list + QStringLiteral(" on this device. Import from ") +
           (phrases.isEmpty() ? QStringLiteral("it") : QStringLiteral("them")) + u'?';
}

void BringNotesController::setShowSpecific(bool shown) { set(m_showSpecific, shown); }

void BringNotesController::setShowFresh(bool shown) { set(m_showFresh, shown); }

bool BringNotesController::found(const QString &tileID) const
{
    // An export entry without a file is no export: the sentence above the tiles doesn't name it either.
    return m_foundApps.contains(tileID) || !m_downloads.value(tileID).isEmpty();
}

std::optional<QString> BringNotesController::suggestionTarget() const
{
    // Installed apps come before exports. detect appends "obsidian" last when only a vault speaks
    // for it, so another app found wins. Among the exports the map's key order decides.
    if (!m_foundApps.isEmpty())
        return m_foundApps.first();
    for (auto it = m_downloads.cbegin(); it != m_downloads.cend(); ++it)
        if (!it.value().isEmpty())
            return it.key();
    return std::nullopt;
}

QList<ConnectHelp::Step> BringNotesController::steps() const
{
    const auto chosen = tile();
    if (!chosen)
        return {};
    // A copy, so the new titles below don't reach the catalog. Only words change, not the number
    // of steps, so m_stepIndex stays valid before and after an import.
    QList<ConnectHelp::Step> all = chosen->steps;
    // The notebook took another title than the steps foresaw ("From Evernote 2" beside an earlier "From
    // Evernote"): the steps name the one this import made, or deleting "the notebook" would delete the other.
    if (m_outcome && m_job && m_outcome->notebookTitle != m_job->notebookTitle()) {
        // The quotation marks are part of what is searched for: “From Evernote” with its marks
        // doesn't match inside “From Evernote 2”.
        const QString foreseen = quoted(m_job->notebookTitle());
        const QString made = quoted(m_outcome->notebookTitle);
        for (ConnectHelp::Step &each : all) {
            each.instruction.replace(foreseen, made);
            for (ConnectHelp::Trouble &trouble : each.trouble)
                trouble.fix.replace(foreseen, made);
        }
    }
    return all;
}

std::optional<ConnectHelp::Step> BringNotesController::step() const
{
    // The index is checked against the current list because a freshly loaded catalog may have
    // fewer steps, and without a tile the list is empty.
    const QList<ConnectHelp::Step> all = steps();
    if (m_stepIndex < 0 || m_stepIndex >= all.size())
        return std::nullopt;
    return all[m_stepIndex];
}

QString BringNotesController::primaryLabel() const
{
    const auto current = step();
    if (!current)
        return {};
    if (current->id == u"signin" && onOneNote() && oneNoteWaitingForSignIn())
        return QStringLiteral("Copy Code and Open Microsoft");
    // The label goes with what primary does on this step: a press counts only when the run is
    // paused or a problem is shown. While "Importing…" stands there, a press starts nothing.
    if (current->id == kImportStep) {
        if (m_paused)
            return QStringLiteral("Resume");
        return m_problem ? QStringLiteral("Try Again") : QStringLiteral("Importing\u2026");
    }
    return current->button;
}

std::optional<QString> BringNotesController::suggestedExport() const
{
    if (!m_tileID)
        return std::nullopt;
    const QStringList found = m_downloads.value(*m_tileID);
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

std::optional<BringNotesController::Report> BringNotesController::report() const
{
    // The OneNote import leaves m_outcome unset, so until its own report exists the answer is
    // nullopt.
    if (onOneNote())
        if (std::optional<Report> lines = oneNoteReport())
            return lines;
    if (!m_outcome)
        return std::nullopt;
    // One page and three attachments read "1 note imported", the notebook's quoted title, and "3
    // attachments".
    return Report{{counted(m_outcome->pages, QStringLiteral("note")) + QStringLiteral(" imported"),
                   QStringLiteral("1 notebook: ") + quoted(m_outcome->notebookTitle),
                   counted(m_outcome->attachments, QStringLiteral("attachment"))},
                  m_outcome->notConverted};
}

BringNotesController::Email BringNotesController::helpEmail() const
{
    const auto chosen = tile();
    const auto current = step();
    const QStringList lines{
        QStringLiteral("Hello Velt team,"),
        QString(),
        QStringLiteral("I need help bringing my notes into Velt."),
        QString(),
        QStringLiteral("What happened (add anything that helps):"),
        QString(),
        QString(),
        QStringLiteral("\u2014 Import details \u2014"),
        QStringLiteral("Velt version: ") + BuildFacts::compiled().text(),
        QStringLiteral("Linux: ") + QSysInfo::prettyProductName(),
        QStringLiteral("Coming from: ") + (chosen ? chosen->name : QStringLiteral("not chosen yet")),
        QStringLiteral("Step: ") + (current ? QString::number(m_stepIndex + 1) + QStringLiteral(". ") + current->title
                                            : QStringLiteral("choosing an app")),
        QStringLiteral("Last error: ") + m_lastError.value_or(QStringLiteral("none")),
    };
    // The whole letter is redacted, not just the error, since titles and names go into it too.
    // m_lastError outlives the problem on screen: choosing a tile or moving on clears m_problem
    // but not this, so the letter can still tell what happened.
    return {QStringLiteral("Help bringing my notes"), KeyFormats::redactKeys(lines.join(u'\n'))};
}

QUrl BringNotesController::Email::mailto(const QString &address) const
{
    // Encoded in full by hand: a "&", "+" or "=" in the body or a path must stay text in every mail program.
    QUrl url(QStringLiteral("mailto:") + address);
    // Subject and body are encoded before they are joined, so only the "&" between them separates:
    // "A&B" in the body travels as "A%26B" and doesn't cut the letter short.
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                     QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body)),
                 QUrl::StrictMode);
    return url;
}

// ---------------------------------------------------------------- Start, detection and choosing

void BringNotesController::start()
{
    // As a new wizard: the run of an earlier showing is stopped and its end changes nothing here.
    cancel();
    // The callbacks of a run and of a detection remember the number they started with and return
    // when it has moved on. Raising both here makes late answers from the earlier showing
    // harmless.
    ++m_runs;
    ++m_detections;
    // Only after cancel, which needs the job to stop it and the tile to know whether OneNote is
    // running.
    m_job.reset();
    set(m_tileID, std::optional<QString>());
    set(m_stepIndex, 0);
    set(m_completed, QSet<QString>());
    set(m_problem, std::optional<AISetupProblem>());
    set(m_notice, std::optional<QString>());
    set(m_foundApps, QStringList());
    set(m_vaults, QStringList());
    set(m_downloadsChecked, false);
    set(m_downloads, QMap<QString, QStringList>());
    set(m_inputs, QStringList());
    set(m_importing, false);
    set(m_paused, false);
    set(m_progress, std::optional<GuidedImport::Progress>());
    set(m_outcome, std::optional<ImportOutcome>());
    set(m_lastError, std::optional<QString>());
    set(m_detected, std::optional<QString>());
    set(m_showSpecific, false);
    set(m_showFresh, false);
    set(m_stage, Stage::choose);
    // Only the load of the latest start is taken. Until it answers, the wizard shows the choosing
    // stage with the catalog it already has.
    const int load = ++m_loads;
    ImportCatalogLoader::load(m_transport).then(this, [this, load](const std::pair<ImportCatalog, ConnectHelpSource> &loaded) {
        if (load != m_loads)
            return;
        set(m_catalog, loaded.first.forThisBuild());
        set(m_catalogSource, loaded.second);
        // Detection looks for the apps the catalog names, so it waits for the loaded one.
        detect();
        // A copy, as the shared value is cleared before choose uses it. A tile this catalog
        // doesn't know is left pending for a later start.
        const std::optional<QString> pending = pendingTile();
        if (pending && m_catalog.tile(*pending)) {
            pendingTile().reset();
            choose(*pending);
        }
    });
}

void BringNotesController::detect()
{
    if (!m_services.find)
        return;
    // If two searches overlap, only the answer to the newer one is used, whichever comes in first.
    const int detection = ++m_detections;
    m_services.find(m_catalog, false).then(this, [this, detection](const ImportDetector::Findings &found) {
        if (detection != m_detections)
            return;
        QStringList apps = found.apps;
        // A vault counts as Obsidian found even when the app itself wasn't, so found and
        // suggestionTarget cover it as well.
        if (!found.vaults.isEmpty() && !apps.contains(u"obsidian"))
            apps << QStringLiteral("obsidian");
        set(m_foundApps, apps);
        set(m_vaults, found.vaults);
    });
}

void BringNotesController::checkDownloads()
{
    if (!m_services.find)
        return;
    // The same search as in detect, this time with the downloads asked for. A result without
    // downloads becomes an empty map, so m_downloadsChecked tells "looked and found nothing" from
    // "not looked yet".
    m_services.find(m_catalog, true).then(this, [this](const ImportDetector::Findings &found) {
        set(m_downloads, found.downloads.value_or(QMap<QString, QStringList>()));
        set(m_downloadsChecked, true);
    });
}

void BringNotesController::choose(const QString &tileID)
{
    // A run of the tile left behind is stopped, and its end no longer changes the wizard.
    cancel();
    // From here on, the end of the earlier run fails the run check in startImport. What was found
    // on the device (apps, vaults, downloads) is kept, as it doesn't depend on the tile.
    ++m_runs;
    m_job.reset();
    set(m_tileID, std::optional(tileID));
    set(m_stepIndex, 0);
    set(m_completed, QSet<QString>());
    set(m_problem, std::optional<AISetupProblem>());
    set(m_notice, std::optional<QString>());
    set(m_inputs, QStringList());
    set(m_outcome, std::optional<ImportOutcome>());
    set(m_progress, std::optional<GuidedImport::Progress>());
    set(m_paused, false);
    set(m_importing, false);
    set(m_detected, std::optional<QString>());
    set(m_stage, Stage::steps);
    // Comes after the notice was cleared above, or it would be lost. The name is the last part of
    // the path: a vault at "/home/me/Notes" is called “Notes”.
    if (tileID == u"obsidian" && !m_vaults.isEmpty())
        set(m_notice, std::optional<QString>(QStringLiteral("Obsidian's vault ") + quoted(QFileInfo(m_vaults.first()).fileName()) +
                                    QStringLiteral(" is ready to import.")));
}

// ---------------------------------------------------------------- Moving between steps

void BringNotesController::advance()
{
    const auto current = step();
    // The step being left counts as completed even when it is the last one and there is nowhere to
    // go.
    QSet<QString> completed = m_completed;
    completed.insert(current ? current->id : QString());
    set(m_completed, completed);
    const QList<ConnectHelp::Step> all = steps();
    if (m_stepIndex + 1 >= all.size())
        return;
    set(m_stepIndex, m_stepIndex + 1);
    set(m_problem, std::optional<AISetupProblem>());
    set(m_notice, std::optional<QString>());
    // Landing on the import step is what starts the import. OneNote is left out because
    // oneNoteImport has already started its own run before it calls advance.
    if (all[m_stepIndex].id == kImportStep && m_tileID != u"onenote")
        startImport();
}

void BringNotesController::go(const QString &stepID)
{
    const QList<ConnectHelp::Step> all = steps();
    // An unknown id leaves everything as it was. The iterator points into the local list, so it
    // stays valid while the sets below send their signals.
    const auto found = std::find_if(all.cbegin(), all.cend(), [&](const ConnectHelp::Step &s) { return s.id == stepID; });
    if (found == all.cend())
        return;
    QSet<QString> completed = m_completed;
    // The steps before the target count as done, the target itself doesn't: going to index 3
    // completes 0, 1 and 2.
    for (auto it = all.cbegin(); it != found; ++it)
        completed.insert(it->id);
    set(m_completed, completed);
    set(m_stepIndex, int(found - all.cbegin()));
    set(m_problem, std::optional<AISetupProblem>());
    if (stepID == kImportStep && m_tileID != u"onenote")
        startImport();
}

void BringNotesController::back()
{
    if (m_stage != Stage::steps)
        return;
    // A running import is stopped first; its job is kept, so coming back to the step with the same
    // inputs can resume it.
    if (m_importing)
        cancel();
    set(m_problem, std::optional<AISetupProblem>());
    set(m_notice, std::optional<QString>());
    // The step landed on is open again, so its completed mark goes; marks of other steps stay.
    auto stepBack = [this] {
        set(m_stepIndex, m_stepIndex - 1);
        if (const auto now = step()) {
            QSet<QString> completed = m_completed;
            completed.remove(now->id);
            set(m_completed, completed);
        }
    };
    if (m_stepIndex != 0) {
        stepBack();
    } else {
        // Before the tile is cleared: cancel recognises a OneNote import by the tile.
        cancel();
        set(m_tileID, std::optional<QString>());
        set(m_stage, Stage::choose);
        return;
    }
    // An idle import step is passed over: Back from "done" lands on the step that chose what to import.
    const auto now = step();
    // With the steps "choose", "import" and "done", Back from index 2 passes 1 and ends on 0. A
    // paused import is not passed over, because its Resume button lives on that step.
    if (now && now->id == kImportStep && !m_importing && !m_paused && m_stepIndex > 0)
        stepBack();
}

// Asks whatever is running to stop and changes no wizard state itself. The job stays in m_job for
// a resume, and its end arrives through the callback in startImport, where it shows as paused
// unless m_runs has moved on. Callers that clear m_tileID or m_job must call this first.
void BringNotesController::cancel()
{
    if (m_job)
        m_job->stop();
    if (onOneNote())
        stopOneNote();
}

void BringNotesController::chooseAnother()
{
    cancel();
    set(m_tileID, std::optional<QString>());
    set(m_problem, std::optional<AISetupProblem>());
    set(m_stage, Stage::choose);
}

std::optional<QString> BringNotesController::startFresh(bool sales)
{
    if (m_startingFresh || !m_services.startFresh)
        return std::nullopt;
    // Stops a second call from getting in while the service is still at work, as could happen if
    // it shows a dialog with its own event loop. Such a call returns nullopt.
    m_startingFresh = true;
    const std::optional<QString> made = m_services.startFresh(sales);
    m_startingFresh = false;
    if (made && onStartedFresh)
        onStartedFresh(*made);
    return made;
}

// Puts the problem on screen and keeps it as the last error for the help letter, in the form
// "sentence (details)". Both parts are redacted before they are stored, so readers of the two
// fields get the redacted text.
void BringNotesController::fail(const QString &message, const std::optional<QString> &details)
{
    // A reader's sentence may quote what it read; no key ever stands in a sentence either.
    const QString said = KeyFormats::redactKeys(message);
    const std::optional<QString> clean = details ? std::optional(KeyFormats::redactKeys(*details)) : std::nullopt;
    set(m_problem, std::optional(AISetupProblem{said, clean}));
    set(m_lastError, std::optional<QString>(clean ? said + QStringLiteral(" (") + *clean + u')' : said));
}

// ---------------------------------------------------------------- The primary button

void BringNotesController::primary()
{
    const auto chosen = tile();
    const auto current = step();
    if (!chosen || !current)
        return;
    // Read before the next line clears it: on the import step, a problem that was showing turns
    // this press into "Try Again".
    const bool problemShown = m_problem.has_value();
    set(m_problem, std::optional<AISetupProblem>());
    // Refers into the local copy of the step, so it stays valid while the calls below change the
    // index.
    const QString &id = current->id;
    // These three steps belong to the OneNote controller; the tile's other steps take the common
    // path below. On the import step a press moves on only once that import has finished.
    if (m_tileID == u"onenote" && (id == u"signin" || id == u"pick" || id == kImportStep)) {
        if (id == u"signin")
            oneNoteSignIn();
        else if (id == u"pick")
            oneNoteImport();
        else if (oneNoteFinished())
            advance();
        return;
    }
    if (id == u"open") {
        const QUrl link = current->link ? QUrl(*current->link, QUrl::StrictMode) : QUrl();
        // The link must have a scheme to be opened; without a usable link the tile's first app is
        // started instead. The wizard moves on in either case, as the next step tells the user
        // what to do there.
        if (link.isValid() && !link.scheme().isEmpty()) {
            if (m_services.open)
                m_services.open(link);
        } else if (!chosen->detection.apps.isEmpty() && m_services.openApp) {
            m_services.openApp(chosen->detection.apps.first());
        }
        advance();
    } else if (id == u"choose") {
        const auto importSource = source(*m_tileID);
        if (!importSource || !m_services.choose)
            return;
        std::optional<QString> start;
        // For Obsidian the dialog starts in the folder that holds the vault, so that the vault
        // itself can be picked: "/home/me/Notes" opens "/home/me". Other tiles start in the
        // downloads folder, if one is known.
        if (m_tileID == u"obsidian")
            start = m_vaults.isEmpty() ? std::nullopt : std::optional(QFileInfo(m_vaults.first()).path());
        else
            start = m_services.downloadsFolder.isEmpty() ? std::nullopt : std::optional(m_services.downloadsFolder);
        const std::optional<QStringList> picked = m_services.choose(*importSource, start);
        // A cancelled or empty choice leaves the wizard on this step with its earlier inputs.
        if (!picked || picked->isEmpty())
            return;
        // Before advance, which may start the import at once and reads these inputs.
        setInputs(*picked);
        advance();
    } else if (id == kImportStep) {
        if (m_paused || problemShown)
            startImport();
    } else if (id == u"done") {
        openImported();
    } else if (id == u"fresh") {
        m_messages.setStatusMessage(QStringLiteral("Press Ctrl+N to write your first page."));
    } else {
        advance();
    }
}

// ---------------------------------------------------------------- Recognising an export

void BringNotesController::bring(const QStringList &items)
{
    // Without a recogniser the items are treated like ones it couldn't place: the user is asked to
    // pick the app.
    if (!m_services.recognise) {
        recognised(items, std::nullopt, {});
        return;
    }
    m_services.recognise(items).then(this, [this, items](const std::optional<ExportDetector::Found> &found) {
        if (found)
            recognised(items, found->tile, found->inputs);
        else
            recognised(items, std::nullopt, {});
    });
}

void BringNotesController::recognised(const QStringList &items, const std::optional<QString> &tileID,
                                      const QStringList &inputs)
{
    if (tileID) {
        // The order matters: choose clears the inputs and the detected tile, so both are set after
        // it, and go comes last because it starts the import with those inputs.
        choose(*tileID);
        setInputs(inputs);
        set(m_detected, tileID);
        go(kImportStep);
        return;
    }
    set(m_stage, Stage::choose);
    const QString name = items.isEmpty() ? QStringLiteral("that") : QFileInfo(items.first()).fileName();
    // The stage is set first and the app list opened after, so the sentence's "below" points at
    // something the user can see. The tile and inputs are left alone.
    fail(QStringLiteral("Velt couldn't tell which app ") + quoted(name) +
             QStringLiteral(" came from. Choose a specific app below and follow its steps."),
         std::nullopt);
    set(m_showSpecific, true);
}

// ---------------------------------------------------------------- Import runs

void BringNotesController::startImport()
{
    // No tile, or one without a reader such as "onenote", ends here with nothing changed.
    const auto importSource = m_tileID ? source(*m_tileID) : std::nullopt;
    if (!importSource)
        return;
    // A resume or a retry uses the job it has, which is how the work already done is kept. A new
    // one is made only after start, choose or other inputs have dropped it.
    if (!m_job)
        m_job = m_runner->makeJob(*importSource, m_inputs);
    // Each run gets its own number, even when it resumes the same job, so callbacks of an earlier
    // run can't be taken for this one's.
    const int run = ++m_runs;
    // A resumed import is no longer stopped.
    if (m_notice == kStopped)
        set(m_notice, std::optional<QString>());
    set(m_importing, true);
    set(m_paused, false);
    set(m_problem, std::optional<AISetupProblem>());
    set(m_progress, std::optional(GuidedImport::Progress{QStringLiteral("Starting\u2026"), 0, 1}));
    m_runner->start(
        m_job, this,
        [this, run](const GuidedImport::Progress &progress) {
            // Late progress is dropped too: once the end has cleared m_importing, it could
            // otherwise overwrite the "Done" that finish sets.
            if (m_importing && run == m_runs)
                set(m_progress, std::optional(progress));
        },
        [this, run](const ImportRunner::End &end) {
            if (run != m_runs)
                return;
            set(m_importing, false);
            // `outcome` is read only for a finished run and `error` only for a failed one; a
            // runner must fill the one that goes with its kind.
            switch (end.kind) {
            case ImportRunner::End::Kind::finished:
                finish(*end.outcome);
                break;
            case ImportRunner::End::Kind::stopped:
                set(m_paused, true);
                set(m_notice, std::optional(kStopped));
                break;
            case ImportRunner::End::Kind::failed: {
                // The run says a failure of the disk as the import's end already.
                QString sentence = FriendlyError::message(*end.error);
                // Added only where it is missing, so it doesn't stand there twice: "The disk is
                // full." becomes "The import stopped: The disk is full."
                if (!sentence.startsWith(QStringLiteral("The import stopped: ")))
                    sentence = QStringLiteral("The import stopped: ") + sentence;
                const QString described = end.error->details().isEmpty()
                                              ? end.error->sentence()
                                              : end.error->sentence() + QStringLiteral(" \u2014 ") + end.error->details();
                const QString details = KeyFormats::redactKeys(described);
                // Details that only repeat the sentence, with or without the words put in front,
                // are left out, so the user doesn't read the same thing twice.
                fail(sentence, details == sentence || details == FriendlyError::message(*end.error)
                                   ? std::nullopt
                                   : std::optional(details));
                break;
            }
            }
        });
}

void BringNotesController::finish(const ImportOutcome &outcome)
{
    set(m_outcome, std::optional(outcome));
    // What was said before the import (a vault ready, a stop) no longer holds once it is in.
    set(m_notice, std::optional<QString>());
    set(m_progress, std::optional(GuidedImport::Progress{QStringLiteral("Done"), 1, 1}));
    QSet<QString> completed = m_completed;
    completed.insert(kImportStep);
    set(m_completed, completed);
    // Moves from the import step to the one after it. m_outcome is already set by then, so that
    // step's texts name the notebook really made.
    if (m_stepIndex + 1 < steps().size())
        set(m_stepIndex, m_stepIndex + 1);
    // With the wizard's window not active, the result would go unnoticed there, so a summary is
    // shown through Messages as well.
    if (!m_windowActive)
        m_messages.showImportSummary(outcome.summary());
    if (onImported)
        onImported(outcome);
}

void BringNotesController::openImported()
{
    const LibrarySnapshot &library = m_library.snapshot();
    QString notebookID;
    // After a OneNote import there is no m_outcome, so the last notebook of the library is taken.
    if (m_outcome)
        notebookID = m_outcome->notebookID;
    else if (!library.notebooks.isEmpty())
        notebookID = library.notebooks.last().id;
    const auto notebook = library.notebooksByID.constFind(notebookID);
    // The notebook may have been deleted since the import; then nothing is opened and
    // importedOpened isn't sent.
    if (notebookID.isEmpty() || notebook == library.notebooksByID.cend())
        return;
    // The notebook is unfolded along with those already open, so the section selected next can be
    // seen in the sidebar.
    QSet<QString> expanded = m_selection.expandedIDs();
    expanded.insert(notebookID);
    m_selection.setExpandedIDs(expanded);
    // The first section as the sidebar lists it, which is where the user looks.
    const QList<SectionInfo> sections = Selection::sidebarSections(*notebook);
    if (sections.isEmpty())
        return;
    m_selection.setSidebarSelection(SidebarItem::section(sections.first().id));
    // An empty section is still selected and importedOpened still sent; there is just no page to
    // open.
    if (!sections.first().pages.isEmpty())
        m_editor.openPageByID(sections.first().pages.first().id);
    Q_EMIT importedOpened();
}

// ---------------------------------------------------------------- OneNote

// The OneNote tile runs no import of its own: its steps drive the application's OneNote import, which signs in,
// lists, imports, reloads and writes its report itself.

void BringNotesController::useOneNote(OneNoteImportController *oneNote)
{
    m_oneNote = oneNote;
    if (!oneNote)
        return;
    // Signals are ignored while another tile is chosen, since the OneNote import can also run
    // outside the wizard. changed is sent by hand because the label, status and report are read
    // straight from the controller, so no field of the wizard need differ.
    const auto follow = [this] {
        if (onOneNote()) {
            followOneNote();
            Q_EMIT changed();
        }
    };
    connect(oneNote, &OneNoteImportController::phaseChanged, this, follow);
    connect(oneNote, &OneNoteImportController::notebooksChanged, this, follow);
    connect(oneNote, &OneNoteImportController::selectedChanged, this, follow);
    connect(oneNote, &OneNoteImportController::progressChanged, this, follow);
    connect(oneNote, &OneNoteImportController::reportChanged, this, follow);
}

bool BringNotesController::onOneNote() const { return m_oneNote && m_tileID == u"onenote"; }

bool BringNotesController::oneNoteWaitingForSignIn() const
{
    return m_oneNote && m_oneNote->is<OneNoteImportController::WaitingForSignIn>();
}

bool BringNotesController::oneNoteFinished() const
{
    return m_oneNote && m_oneNote->is<OneNoteImportController::Finished>();
}

// Waits for the OneNote controller to reach a phase that `settled` accepts. `settled` does the
// work for that phase itself and returns true when the waiting is over; false keeps it going.
void BringNotesController::watchOneNote(std::function<bool()> settled)
{
    // One watch at a time: a new one replaces the one before, so an old check can't also move the
    // wizard.
    disconnect(m_oneNoteWatch);
    // Tried once at the start, because the phase may already be reached and no further signal
    // would come for it.
    if (settled())
        return;
    m_oneNoteWatch = connect(m_oneNote, &OneNoteImportController::phaseChanged, this, [this, settled] {
        if (settled())
            disconnect(m_oneNoteWatch);
    });
}

void BringNotesController::stopOneNote()
{
    // Cut first, so that a phase change caused by the two stops can't move a step on or show a
    // failure. m_oneNote is used unchecked: cancel calls this only when onOneNote holds.
    disconnect(m_oneNoteWatch);
    m_oneNote->stopTask();
    m_oneNote->stopImport();
}

void BringNotesController::oneNoteSignIn()
{
    if (!m_oneNote) {
        fail(QStringLiteral("OneNote import isn't available in this version yet."), std::nullopt);
        return;
    }
    // The second press on the same button: once a code is there, it is copied and the browser
    // opened, as primaryLabel says, and no new sign-in is started.
    if (oneNoteWaitingForSignIn()) {
        m_oneNote->copyCodeAndOpenBrowser();
        return;
    }
    m_oneNote->start();
    watchOneNote([this] {
        using C = OneNoteImportController;
        // Choosing means the notebooks can be picked, so the sign-in step is done.
        if (m_oneNote->is<C::Choosing>()) {
            advance();
            return true;
        }
        if (const auto *failed = std::get_if<C::Failed>(&m_oneNote->phase())) {
            fail(failed->message, m_oneNote->failureDetails());
            return true;
        }
        if (m_oneNote->is<C::NeedsClientID>()) {
            // No application ID is built in: the user's own registration names the app Microsoft asks about.
            fail(QStringLiteral("Velt needs the application (client) ID of your own Microsoft app registration. "
                                "Paste it under Settings \u25B8 Import \u25B8 Advanced, then click Sign in again."),
                 std::nullopt);
            return true;
        }
        // Asking for the code, waiting for the user and loading the notebooks all come through
        // here and keep the watch alive.
        return false;
    });
}

void BringNotesController::oneNoteImport()
{
    if (!m_oneNote || m_oneNote->selected().isEmpty()) {
        const QString sentence = QStringLiteral("Tick at least one notebook.");
        set(m_problem, std::optional(AISetupProblem{sentence, std::nullopt}));
        set(m_lastError, std::optional(sentence));
        return;
    }
    m_oneNote->runImport();
    // Before the watch begins: when the import ends, the watch moves one step on from wherever the
    // wizard is, which has to be the import step and not the one with the ticks.
    advance();
    watchOneNote([this] {
        if (!oneNoteFinished())
            return false;
        QSet<QString> completed = m_completed;
        completed.insert(kImportStep);
        set(m_completed, completed);
        if (m_stepIndex + 1 < steps().size())
            set(m_stepIndex, m_stepIndex + 1);
        // The OneNote import finishes after its reload: the notebook it made is in the snapshot.
        const LibrarySnapshot &library = m_library.snapshot();
        if (const auto &report = m_oneNote->report(); report && !library.notebooks.isEmpty() && onImported) {
            // Built only for the onImported hook and not kept in m_outcome; report reads the
            // controller's own report instead. Pages count new and updated ones together: 10
            // imported and 2 updated make 12.
            ImportOutcome outcome;
            outcome.source = ImportSource::files;
            outcome.notebookID = library.notebooks.last().id;
            outcome.notebookTitle = library.notebooks.last().title;
            outcome.pages = report->pagesImported + report->pagesUpdated;
            outcome.attachments = report->resources;
            onImported(outcome);
        }
        return true;
    });
}

std::optional<BringNotesController::Report> BringNotesController::oneNoteReport() const
{
    // Needs m_oneNote to be set; report makes sure of it by asking onOneNote first.
    const auto &report = m_oneNote->report();
    if (!report)
        return std::nullopt;
    Report lines;
    // Three resources read "3 images and attachments", one reads "1 image and attachment": counted
    // handles the first noun, the last line the second.
    lines.lines = {counted(report->pagesImported + report->pagesUpdated, QStringLiteral("note")) +
                       QStringLiteral(" imported"),
                   counted(report->notebooks, QStringLiteral("notebook")) + QStringLiteral(", ") +
                       counted(report->sections, QStringLiteral("section")),
                   counted(report->resources, QStringLiteral("image")) + QStringLiteral(" and attachment") +
                       (report->resources == 1 ? QString() : QStringLiteral("s"))};
    for (const OneNoteImportReport::Issue &issue : report->issues)
        lines.notConverted.append(issue.location + QStringLiteral(": ") + issue.message);
    return lines;
}

void BringNotesController::followOneNote()
{
    using C = OneNoteImportController;
    set(m_importing, m_oneNote->is<C::Importing>());
    // Finished is included so that the last figures are taken over too. In the other phases
    // m_progress keeps what it had.
    if (m_oneNote->is<C::Importing>() || m_oneNote->is<C::Finished>()) {
        const OneNoteImporter::Progress &p = m_oneNote->progress();
        set(m_progress, std::optional(GuidedImport::Progress{p.phase, p.done, p.total}));
    }
}

std::optional<QString> BringNotesController::oneNoteStatus() const
{
    using C = OneNoteImportController;
    const auto current = step();
    // Only the sign-in step has a status line; phases without a sentence below give nullopt, which
    // leaves the step's own text to speak.
    if (!onOneNote() || !current || current->id != u"signin")
        return std::nullopt;
    if (m_oneNote->is<C::RequestingCode>())
        return QStringLiteral("Asking Microsoft for a sign-in code\u2026");
    if (const auto *waiting = std::get_if<C::WaitingForSignIn>(&m_oneNote->phase()))
        return QStringLiteral("Your code: ") + waiting->code +
               QStringLiteral(". Type it on Microsoft's page and sign in; Velt carries on by itself.");
    if (m_oneNote->is<C::LoadingNotebooks>())
        return QStringLiteral("Loading your notebooks\u2026");
    return std::nullopt;
}
