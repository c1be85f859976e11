/*
 * Summarizes the selected pages with the AI and builds a scorecard from their text and stored
 * advice. A run goes through begin, which sorts out private pages, and read, which loads and
 * measures the bodies off the main thread; askNext then sends one request at a time and answered
 * takes each reply. Notes that fit the budget go in one request; otherwise each is digested alone
 * and the digests are combined, in groups if they are still too long. The shared Run holds the
 * state, and callbacks check that no newer run has started before they change any published field.
 */
#include "AI/AskNotes/NotesSummarizer.h"

#include "AI/AILog.h"
#include "AI/Backends/AIConfig.h"
#include "AI/Backends/OllamaUpgrade.h"
#include "AI/FollowThrough/RecordingSummary.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Recording/RecordingFutures.h"
#include "AI/Service/ClaudeService.h"
#include "Advice/AdviceRules.h"
#include "Advice/JSONObjectStream.h"
#include "Advice/TextUnits.h"
#include "App/Core/FriendlyError.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Shell/AppModel.h"
#include "App/Core/CommandRegistry.h"
#include "Platform/Clock.h"
#include "Platform/OffThread.h"
#include "Storage/LibraryStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QScopeGuard>

#include <exception>
#include <QRegularExpression>

using RecordingFutures::whenEnded;

namespace {

// The characters every note adds to a request besides its text and title.
constexpr qsizetype noteOverhead = 40;
// What a note-by-note request keeps besides the note, and the least of a note it keeps.
constexpr qsizetype noteReserve = 3000;
constexpr qsizetype noteFloor = 2000;
// The longest reply read on the main thread, in code units.
constexpr qsizetype longestReplyReadHere = 64 * 1024;

// The status is a variant, and only its Ready alternative lets a request go out; the others lead
// begin to a fresh check.
bool serviceReady(const ClaudeService &claude) { return std::holds_alternative<ClaudeCLI::Ready>(claude.status()); }

// Rethrows the stored exception to get its type back. The pointer must not be null, so askNext
// tests it before calling.
QString requestFailureSentence(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failed) {
        return FriendlyError::message(failed);
    } catch (...) {
        return QStringLiteral("The AI's answer couldn't be used. Try again.");
    }
}

// Positions count from one: reference(1) is "n1". Callers holding an index from zero add one
// first.
QString reference(qsizetype position) { return u'n' + QString::number(position); }

// The same notes under "n1", "n2", … in order.
QList<NotesSummarizer::Note> renumbered(QList<NotesSummarizer::Note> notes)
{
    // Earlier refs are overwritten, so a list that lost private notes or was cut out of a longer
    // one still counts from n1 without gaps.
    for (qsizetype i = 0; i < notes.size(); ++i)
        notes[i].ref = reference(i + 1);
    return notes;
}

// Maps the refs of one request back to their pages, so items in the reply can be tied to a page. A
// ref used twice would keep only its later page, so refs must be unique within a request.
NotesSummarizer::Refs refsOf(const QList<NotesSummarizer::Note> &notes)
{
    NotesSummarizer::Refs refs;
    for (const NotesSummarizer::Note &note : notes)
        refs.insert(note.ref, note.page);
    return refs;
}

// A missing key, a null and a number all give none, while an empty string counts as present.
// Callers that can't use an empty text test for it themselves.
std::optional<QString> stringAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

std::optional<PageInfo> pageFor(const QString &ref, const NotesSummarizer::Refs &refs)
{
    // The exact ref wins over a title, so a page that happens to be titled "n2" can't take the
    // place of the note sent as n2.
    if (const auto found = refs.constFind(ref); found != refs.constEnd())
        return *found;
    // A model sometimes names the note by its title rather than its id.
    for (const PageInfo &page : refs)
        if (page.title == ref)
            return page;
    // An item naming neither a ref nor a title of this request has no page, and itemsOf drops it.
    return std::nullopt;
}

// Decides which key holds an item's text and what is joined to it: a person is read from "name"
// with the role, the others from "text", an action with its owner and due as well.
enum class ListKind { plain, action, person };

// A key's items, or none at all when its value is not a list of objects only.
QList<NotesSummarizer::Item> itemsOf(const QJsonObject &object, const QString &key, ListKind kind,
                                     const NotesSummarizer::Refs &refs)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    if (std::any_of(array.begin(), array.end(), [](const QJsonValue &element) { return !element.isObject(); }))
        return {};
    QList<NotesSummarizer::Item> items;
    for (const QJsonValue &element : array) {
        const QJsonObject entry = element.toObject();
        // From here on a bad entry costs only itself: one without its text, its note or a known
        // page is skipped and the rest of the list stays.
        const std::optional<QString> raw = stringAt(entry, kind == ListKind::person ? u"name"_qs : u"text"_qs);
        if (!raw)
            continue;
        QString line = *raw;
        if (kind == ListKind::action) {
            line = ActionItem{*raw, stringAt(entry, u"owner"_qs), stringAt(entry, u"due"_qs), false}.display();
        } else if (kind == ListKind::person) {
            // The role is added only when AdviceRules::field gives one back, as in "Ana — Buyer";
            // otherwise the line is the name alone.
            if (const std::optional<QString> role = AdviceRules::field(stringAt(entry, u"role"_qs)))
                line = *raw + QStringLiteral(" — ") + *role;
        }
        line = TextUnits::trimWhitespaceAndLineBreaks(line);
        const std::optional<QString> ref = stringAt(entry, u"note"_qs);
        // Tested after trimming, so a text of spaces only is dropped too. An item without a note
        // is dropped because every item must carry the page it is linked to.
        if (line.isEmpty() || !ref)
            continue;
        // Spaces and tabs around the id are cut first, since pageFor compares exactly: " n2" finds
        // n2.
        const std::optional<PageInfo> page = pageFor(TextUnits::trimChars(*ref, u" \t"), refs);
        if (!page)
            continue;
        // The id is made here and not taken from the reply, so reading the same reply twice gives
        // items with different ids. The page's title is copied as it was when the request was
        // made.
        items.append({QUuid::createUuid(), line, page->id, page->title});
    }
    return items;
}

// Gives an empty string for an empty list, which leaves a blank line in the digest.
QString block(const QList<NotesSummarizer::Item> &items, const QString &lead)
{
    QStringList lines;
    for (const NotesSummarizer::Item &item : items)
        lines.append(lead + item.text);
    return lines.join(u'\n');
}

// Link text that stays one link whatever the title holds.
QString linkText(const QString &title)
{
    QString out;
    out.reserve(title.size());
    for (const QChar c : title) {
        // "Plan [v2]" becomes "Plan \[v2\]". The backslash needs escaping as well: a title ending
        // in one would otherwise escape the bracket that closes the link text.
        if (c == u'\\' || c == u'[' || c == u']')
            out.append(u'\\');
        out.append(c);
    }
    return out;
}

// Begins with a space and wraps the link in round brackets, so it can be put straight after an
// item's text. Only the title is escaped; the page id goes in as it is.
QString pageLink(const QString &title, const QString &pageID)
{
    return QStringLiteral(" ([") + linkText(title) + QStringLiteral("](velt://page/") + pageID + QStringLiteral("))");
}

QString section(const QString &heading, const QStringList &lines)
{
    // The leading line break makes an empty line before the heading, provided the text before it
    // ends with a line break, as the summary and every section do.
    return u'\n' + QStringLiteral("## ") + heading + QStringLiteral("\n\n") + lines.join(u'\n') + u'\n';
}

// Lowers the case and turns each run of other characters into one space: "Economic Buyer (EB)"
// becomes "economic buyer eb". Only a to z and digits survive, so an accented letter becomes a gap
// and a name in another script comes out empty.
QString normalizedName(const QString &name)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    return name.toLower().replace(others, QStringLiteral(" ")).trimmed();
}

// The methodology element an advice element's name refers to: equal, contained, or (past three characters)
// containing.
std::optional<QString> elementNamed(const Methodology &methodology, const QString &adviceName)
{
    const QString a = normalizedName(adviceName);
    if (a.isEmpty())
        return std::nullopt;
    for (const Methodology::Element &element : methodology.elements) {
        const QString m = normalizedName(element.name);
        // With an element "Identify Pain", the advice name "pain" matches because it is contained
        // and has four characters, while "ide" is too short to count. "The key metrics" matches
        // "Metrics" the other way round. The first element in the methodology's order wins.
        if (m == a || a.contains(m) || (m.contains(a) && a.size() > 3))
            return element.name;
    }
    return std::nullopt;
}

// What one note shows of an element: its advice's status when not missing, else a line with an evidence word.
std::optional<ElementStatus> findIn(const Methodology &methodology, const QString &element,
                                    const NotesSummarizer::PageBody &note, const std::optional<PageAdvice> &advice)
{
    std::optional<ElementStatus> found;
    // Advice comes before the text. An entry that says missing doesn't end the search, so a later
    // entry or a line of the note can still show the element.
    if (advice && advice->elements)
        for (const ElementStatus &said : *advice->elements)
            if (elementNamed(methodology, said.element) == element && said.status != ElementStatus::Status::missing) {
                // Stored under the methodology's own name and not the advice's wording, because
                // scorecard looks the element up by that name.
                found = ElementStatus{element, said.status, said.quote, {}, {}};
                break;
            }
    // A line found by its words alone counts as partial; only advice can make an element known.
    if (!found)
        if (const std::optional<QString> line = Methodology::evidence(element, note.second))
            found = ElementStatus{element, ElementStatus::Status::partial, *line, {}, {}};
    if (found) {
        // The page is set in one place for both sources, and markdown later links the element to
        // it.
        found->pageID = note.first.id;
        found->pageTitle = note.first.title;
    }
    return found;
}

} // namespace

// The state of one run, kept alive by the callbacks that hold it. The step whole ends the run with
// its answer; note leads to combine; combine either ends the run or goes to group, which leads
// back to combine.
struct NotesSummarizer::Run {
    enum class Step { whole, note, group, combine };
    quint64 number = 0;
    QStringList ids;
    // Finished by end on failure, on success and when a newer run has taken over, so whoever holds
    // the future is told in each case.
    std::shared_ptr<QPromise<void>> done;
    // Stays complete when a page is dropped, because next is a position in it; kept() gives the
    // list without the dropped pages.
    QList<PageBody> notes;
    // The sum the budget is held against, measured where the bodies were read.
    qsizetype measured = 0;
    Step step = Step::whole;
    // Note by note: the next note, and each answered note's digest.
    qsizetype next = 0;
    QList<Note> parts;
    // Combining in groups: the groups still to ask, what the answered ones gave, and the size of the level.
    QList<QList<Note>> groups;
    QList<Note> regrouped;
    // Also steers the combining: 0 means the parts may be grouped, a positive number is the size
    // before the grouping now under way, and -1 means they must go out in one request.
    qsizetype levelSize = 0;
    // The notes of the request in flight.
    QList<Note> asked;
    // Pages marked never-send while the run went on.
    QSet<QString> dropped;

    QList<PageBody> kept() const
    {
        QList<PageBody> out;
        for (const PageBody &note : notes)
            if (!dropped.contains(note.first.id))
                out.append(note);
        return out;
    }
};

// A summary without items, or a single item without a summary, is enough to count as an answer.
// finish treats an empty result as a failure, and answered leaves an empty part out.
bool NotesSummarizer::Result::isEmpty() const
{
    return summary.isEmpty() && keyPoints.isEmpty() && actions.isEmpty() && questions.isEmpty() && people.isEmpty();
}

// Partial entries are not counted, so the number grows only with elements that advice has called
// known.
int NotesSummarizer::Scorecard::known() const
{
    return int(std::count_if(entries.begin(), entries.end(),
                             [](const ElementStatus &entry) { return entry.status == ElementStatus::Status::known; }));
}

QString NotesSummarizer::Scorecard::summary() const
{
    // Reads like "Name · 3 of 8". The second number is every element of the methodology, since
    // scorecard adds an entry for the missing ones too.
    return methodology + QStringLiteral(" · ") + QString::number(known()) + QStringLiteral(" of ") +
           QString::number(entries.size());
}

NotesSummarizer::NotesSummarizer(Peers peers, QObject *parent) : QObject(parent), m_peers(std::move(peers))
{
    // Worked out anew at each call, because the provider and the chosen model can change between
    // two requests of a run. A budget handed in by the caller is left alone.
    if (!m_peers.budget)
        m_peers.budget = [model = &m_peers.model, claude = &m_peers.claude] {
            const AIProviderKind provider = claude->provider();
            return budget(provider, AIConfig(model->prefs()).model(provider, AITier::deep),
                          OllamaUpgrade::physicalMemory());
        };
    // Empty answers stand in for functions that weren't given, so scorecard can call both without
    // testing them; without a methodology it makes no card.
    if (!m_peers.advisor.methodology)
        m_peers.advisor.methodology = [](const QString &) { return std::optional<Methodology>(); };
    if (!m_peers.advisor.advice)
        m_peers.advisor.advice = [](const QString &) { return std::optional<PageAdvice>(); };
}

NotesSummarizer::~NotesSummarizer() = default;

// The empty last member makes the constructor fill in its own budget. The advisor's functions hold
// the engine by reference, so it must live as long as the summarizer can finish a run.
NotesSummarizer *NotesSummarizer::build(AppModel &model, ClaudeService &claude, ProactiveEngine &engine, QObject *parent)
{
    auto *summarizer = new NotesSummarizer({model, claude,
                                            {[&engine](const QString &pageID) { return engine.methodology(pageID); },
                                             [&engine](const QString &pageID) { return engine.loadAdvice(pageID); }},
                                            {}},
                                           parent);
    summarizer->registerWith(model.commands());
    return summarizer;
}

void NotesSummarizer::registerWith(CommandRegistry &commands)
{
    // The command's functions keep this reference and the summarizer's pointer, so both must live
    // as long as the command can be asked for its title or run.
    Selection &selection = m_peers.model.selection();
    commands.add({.id = QStringLiteral("notes.summarize"),
                  .title = QStringLiteral("Summarize Notes"),
                  .shortcut = QString(),
                  .enabledWhen = [&selection](const CommandContext &) { return selection.summarizeTitle().has_value(); },
                  .titleNow = [&selection] { return selection.summarizeTitle().value_or(QStringLiteral("Summarize Notes")); },
                  .run = [this, &selection] { start(selection.selectedPageOrder()); }});
    // Gathering pages changes no command context, so the rule and the title follow the gathering itself.
    commands.refreshOn(QStringLiteral("notes.summarize"), &selection, &Selection::selectedPageOrderChanged);
}

// Published fields.

void NotesSummarizer::setShowing(bool showing)
{
    // The new value is stored before the signal goes out, so a slot that reads the field sees it,
    // and setting an equal value sends nothing. The other setters work the same way.
    if (std::exchange(m_showing, showing) != showing)
        Q_EMIT showingChanged();
}

void NotesSummarizer::setState(const State &state)
{
    if (std::exchange(m_state, state) != state)
        Q_EMIT stateChanged();
}

void NotesSummarizer::setProgress(const std::optional<QString> &progress)
{
    if (std::exchange(m_progress, progress) != progress)
        Q_EMIT progressChanged();
}

void NotesSummarizer::setResult(const std::optional<Result> &result)
{
    if (std::exchange(m_result, result) != result)
        Q_EMIT resultChanged();
}

void NotesSummarizer::setScorecard(const std::optional<Scorecard> &scorecard)
{
    if (std::exchange(m_scorecard, scorecard) != scorecard)
        Q_EMIT scorecardChanged();
}

void NotesSummarizer::setPageIDs(const QStringList &ids)
{
    if (std::exchange(m_pageIDs, ids) != ids)
        Q_EMIT pageIDsChanged();
}

void NotesSummarizer::setExcluded(const QStringList &titles)
{
    if (std::exchange(m_excluded, titles) != titles)
        Q_EMIT excludedChanged();
}

void NotesSummarizer::setSelectedCount(int count)
{
    if (std::exchange(m_selectedCount, count) != count)
        Q_EMIT selectedCountChanged();
}

// A run.

void NotesSummarizer::start(const QStringList &pageIDs)
{
    // Shown before the run begins, because begin can fail within the same call and its sentence
    // then has a place to appear.
    setShowing(true);
    run(pageIDs);
}

QFuture<void> NotesSummarizer::run(const QStringList &pageIDs)
{
    auto run = std::make_shared<Run>();
    // Taking the next number is what outdates every earlier run. Their requests aren't cancelled;
    // their replies are dropped when they land.
    run->number = ++m_latestRun;
    run->ids = pageIDs;
    run->done = std::make_shared<QPromise<void>>();
    // The promise is started and its future taken before begin, which may finish the run before it
    // returns, for instance when no page may be sent.
    run->done->start();
    QFuture<void> ended = run->done->future();
    begin(run);
    return ended;
}

bool NotesSummarizer::outdone(const std::shared_ptr<Run> &run) const { return run->number != m_latestRun; }

// Clears what the last run published, sorts the pages and makes sure the AI is ready. With five
// ids of which one is private and one has left the library, the selected count is 5, one title is
// listed as excluded and three pages go on.
void NotesSummarizer::begin(const std::shared_ptr<Run> &run)
{
    setSelectedCount(int(run->ids.size()));
    setResult(std::nullopt);
    setScorecard(std::nullopt);
    setProgress(std::nullopt);
    const LibrarySnapshot &library = m_peers.model.library().snapshot();
    QStringList allowed;
    QStringList excluded;
    for (const QString &id : run->ids) {
        const auto page = library.pagesByID.constFind(id);
        // A page no longer in the library is left out without being listed as excluded, since
        // there is no title to show.
        if (page == library.pagesByID.constEnd())
            continue;
        if (m_peers.claude.isPrivate(id))
            excluded.append(page->title);
        else
            allowed.append(id);
    }
    setExcluded(excluded);
    setPageIDs(allowed);
    if (allowed.isEmpty())
        return fail(run, noneAllowedSentence());
    // When the service is ready the run goes on at once; otherwise the status is checked once more
    // before giving up.
    if (serviceReady(m_peers.claude))
        return read(run);
    whenEnded(this, m_peers.claude.checkStatusNow(), [this, run](const QFuture<void> &) {
        // The check may take a while and a newer run may have begun meanwhile. That run owns the
        // published fields now, so this one only ends.
        if (outdone(run))
            return end(run);
        if (!serviceReady(m_peers.claude))
            return fail(run, m_peers.claude.statusMessage());
        read(run);
    });
}

void NotesSummarizer::read(const std::shared_ptr<Run> &run)
{
    setState(State::working());
    const LibrarySnapshot &library = m_peers.model.library().snapshot();
    // The page records and the root path are copied here on the calling thread, and the worker
    // opens its own store, so it never touches the model or the snapshot.
    QList<PageInfo> pages;
    for (const QString &id : std::as_const(m_pageIDs))
        pages.append(library.pagesByID.value(id));
    const QString root = m_peers.model.library().store().root();
    OffThread::run(
        this,
        [root, pages] {
            const LibraryStore store(root);
            QList<PageBody> notes;
            QList<Note> measured;
            for (const PageInfo &page : pages) {
                QString body;
                try {
                    body = store.readPage(page.url).body;
                } catch (const std::exception &failed) {
                    qCInfo(lcAI) << "A summary sends a note it can't read with an empty body:" << failed.what();
                }
                // Added even when the read failed, so the note still counts and its title still
                // reaches the AI.
                notes.append({page, body});
                // The ref can stay empty because measure counts only the text, the title and a
                // fixed extra per note.
                measured.append({QString(), page, body});
            }
            return std::pair(notes, measure(measured));
        },
        [this, run](std::pair<QList<PageBody>, qsizetype> read) {
            if (outdone(run))
                return end(run);
            run->notes = std::move(read.first);
            run->measured = read.second;
            // A sum equal to the budget still goes out whole; one character more switches to note
            // by note.
            if (run->measured <= m_peers.budget()) {
                run->step = Run::Step::whole;
            } else {
                run->step = Run::Step::note;
                run->next = 0;
            }
            askNext(run);
        });
}

// Each call sends one request, ends the run, or moves to another step and calls itself again.
// Private pages are filtered anew at each step, right before sending, since a page can be marked
// while earlier replies are awaited.
void NotesSummarizer::askNext(const std::shared_ptr<Run> &run)
{
    if (outdone(run))
        return end(run);
    QList<Note> notes;
    std::optional<qsizetype> keep;
    switch (run->step) {
    case Run::Step::whole: {
        setProgress(QStringLiteral("Reading ") + QString::number(run->notes.size()) + QStringLiteral(" notes…"));
        for (const PageBody &note : std::as_const(run->notes))
            notes.append({QString(), note.first, note.second});
        // Filtered first and numbered after, so the refs the AI sees have no gap where a page was
        // left out.
        notes = renumbered(stillAllowed(run, notes));
        if (notes.isEmpty())
            return fail(run, noneAllowedSentence());
        break;
    }
    case Run::Step::note: {
        const qsizetype count = run->notes.size();
        // Passes over notes that became private until one can be sent. Only skipped notes move
        // next on here; for a note that is sent, answered does it once the reply is in.
        while (notes.isEmpty() && run->next < count) {
            const PageBody &note = run->notes[run->next];
            setProgress(QStringLiteral("Summarizing note ") + QString::number(run->next + 1) + QStringLiteral(" of ") +
                        QString::number(count) + QStringLiteral("…"));
            notes = stillAllowed(run, {{reference(1), note.first, note.second}});
            if (notes.isEmpty())
                ++run->next;
        }
        if (!notes.isEmpty()) {
            // Only this step cuts the text. The cut is made after the switch, on the copy that is
            // sent.
            keep = noteKeep(m_peers.budget());
            break;
        }
        // Every note is answered or skipped. The digests are filtered again, because a page may
        // have been marked after its digest was made.
        run->step = Run::Step::combine;
        run->parts = stillAllowed(run, run->parts);
        if (run->parts.isEmpty())
            return fail(run, noneAllowedSentence());
        return askNext(run);
    }
    case Run::Step::group: {
        // takeFirst removes each group as it is tried, and a group whose pages have all become
        // private is passed over without a request.
        while (notes.isEmpty() && !run->groups.isEmpty())
            notes = renumbered(stillAllowed(run, run->groups.takeFirst()));
        if (!notes.isEmpty())
            break;
        // A level that shrank nothing is sent as it is, so the combining always ends.
        const bool shrank = measure(run->regrouped) < run->levelSize;
        // Emptied only after the line above has measured it; the other way round every level would
        // seem to have shrunk.
        run->parts = std::exchange(run->regrouped, {});
        run->step = Run::Step::combine;
        // If a level of 90000 comes back as 40000, it may be grouped again should that still
        // exceed the budget. If it comes back as 95000, the -1 makes the next combine send
        // everything at once. Since each further level must be smaller than the last, the loop
        // can't go on forever.
        run->levelSize = shrank ? 0 : -1;
        return askNext(run);
    }
    case Run::Step::combine: {
        setProgress(QStringLiteral("Combining the summaries…"));
        notes = stillAllowed(run, run->parts);
        if (notes.isEmpty())
            return fail(run, noneAllowedSentence());
        const qsizetype budget = m_peers.budget();
        const qsizetype size = measure(notes);
        // Grouping needs a sum over the budget, at least two parts to divide, and a last level
        // that shrank.
        if (size > budget && notes.size() > 1 && run->levelSize >= 0) {
            run->groups.clear();
            QList<Note> group;
            for (const Note &note : std::as_const(notes)) {
                // Fills each group until the next part would exceed the budget. With room for
                // 10000 beside the instructions, parts of 4000, 5000 and 3000 make two groups: the
                // first two, then the third. A part too big by itself still gets a group of its
                // own, because an empty group is never closed.
                if (!group.isEmpty() && measure(group + QList<Note>{note}) > budget)
                    run->groups.append(std::exchange(group, {}));
                group.append(note);
            }
            run->groups.append(group);
            if (run->groups.size() > 1) {
                // Kept so the end of the group step can tell whether the answers came out shorter
                // than what was asked about.
                run->levelSize = size;
                run->regrouped.clear();
                run->step = Run::Step::group;
                return askNext(run);
            }
            run->groups.clear();
        }
        break;
    }
    }
    // Kept for answered, which ties a group's items back to these notes. The cut below changes
    // this copy only, so the scorecard still reads the full bodies.
    run->asked = notes;
    if (keep)
        for (Note &note : run->asked)
            note.text = TextUnits::left(note.text, *keep);
    ask(run->asked, [this, run](std::optional<Result> result, const std::exception_ptr &error) {
        if (outdone(run))
            return end(run);
        // A missing result is a failed request, or one that ended with no reply and no error. A
        // reply without usable items is still a result and goes on to answered.
        if (!result)
            return fail(run, error ? requestFailureSentence(error) : returnedNothingSentence(m_peers.claude.statusName()));
        answered(run, *result);
    });
}

void NotesSummarizer::answered(const std::shared_ptr<Run> &run, const Result &result)
{
    switch (run->step) {
    case Run::Step::whole:
    case Run::Step::combine:
        // Both steps ask about everything that is left, so their answer is the final one.
        return finish(run, result);
    case Run::Step::note: {
        const PageBody &note = run->notes[run->next];
        // Moved on before the ref is made, which turns the index into a position from one: the
        // note at index 0 becomes n1. A skipped note leaves a gap, so notes one and three give n1
        // and n3, and combine sends them under those refs.
        ++run->next;
        run->parts.append({reference(run->next), note.first, digest(result)});
        return askNext(run);
    }
    case Run::Step::group: {
        // The group's answer goes on as one part per note it tied items to, so every item keeps its page; the
        // group's summary rides with the first of them.
        QList<Note> parts;
        for (const Note &note : std::as_const(run->asked)) {
            Result own;
            // Items are matched by page id and not by ref, because the refs of this request are
            // replaced in the next level.
            const auto mine = [&note](const QList<Item> &items) {
                QList<Item> out;
                for (const Item &item : items)
                    if (item.pageID == note.page.id)
                        out.append(item);
                return out;
            };
            own.keyPoints = mine(result.keyPoints);
            own.actions = mine(result.actions);
            own.questions = mine(result.questions);
            own.people = mine(result.people);
            // Parts is empty until one is added, so a summary with text goes to the group's first
            // note, even if that note has no items of its own.
            if (parts.isEmpty())
                own.summary = result.summary;
            // A note with nothing tied to it is left out of the next level. Refs go on across
            // groups: with two parts from earlier groups and one from this one, the next is n4.
            if (!own.isEmpty())
                parts.append({reference(run->regrouped.size() + parts.size() + 1), note.page, digest(own)});
        }
        run->regrouped += parts;
        return askNext(run);
    }
    }
}

// Gives back the notes whose pages may still be sent and moves the others from the published pages
// to the excluded titles. It writes fields of the latest run, so the caller must have checked
// outdone first.
QList<NotesSummarizer::Note> NotesSummarizer::stillAllowed(const std::shared_ptr<Run> &run, const QList<Note> &notes)
{
    QList<Note> allowed;
    // Worked on as copies and published together at the end, so no signal goes out in the middle
    // of the loop.
    QStringList ids = m_pageIDs;
    QStringList excluded = m_excluded;
    for (const Note &note : notes) {
        if (!m_peers.claude.isPrivate(note.page.id)) {
            allowed.append(note);
            continue;
        }
        // Only the first removal adds the title, so a page that is filtered again at a later step
        // isn't listed twice.
        if (ids.removeAll(note.page.id) > 0)
            excluded.append(note.page.title);
    }
    // A page marked never-send while the run waited is left out of everything after it, the scorecard too.
    if (allowed.size() != notes.size()) {
        for (const Note &note : notes)
            if (m_peers.claude.isPrivate(note.page.id))
                run->dropped.insert(note.page.id);
        setPageIDs(ids);
        setExcluded(excluded);
    }
    return allowed;
}

// Sends one request and hands `then` either a result or none with the error, if there was one.
// `then` may be called before this returns, so the caller must have its state in order first.
void NotesSummarizer::ask(const QList<Note> &notes, const Answered &then)
{
    ClaudeService &claude = m_peers.claude;
    AIRequest request;
    request.prompt = prompt(notes);
    request.model = AIConfig(m_peers.model.prefs()).model(claude.provider(), AITier::deep);
    request.systemPrompt = systemPrompt();
    request.profile = SessionProfile::pass;
    request.schema = schema();
    // Every request starts a conversation that remembers no earlier note or summary.
    claude.forgetSession(request.model, request.systemPrompt, request.profile, request.schema);
    // The refs are copied into the callback, so "n1" in the reply is read against the notes of
    // this very request, whatever the run holds by then.
    const auto landed = [this, then, refs = refsOf(notes)](const QFuture<ClaudeTurn> &turn) {
        std::exception_ptr error;
        const std::optional<ClaudeTurn> reply = RecordingFutures::valueOf(turn, error);
        if (!reply)
            return then(std::nullopt, error);
        // A reply of a few pages is read at once; only a runaway one is worth a trip to the pool.
        if (reply->text.size() <= longestReplyReadHere)
            return then(parse(reply->text, refs), nullptr);
        // Parsing uses only its arguments, so it can run on another thread; `then` is called back
        // on this one, where it may touch the published fields.
        OffThread::run(
            this, [text = reply->text, refs] { return parse(text, refs); },
            [then](Result result) { then(std::move(result), nullptr); });
    };
    // The request is moved away here, so forgetSession, which reads its fields, has to come
    // before.
    const QFuture<ClaudeTurn> turn = claude.run(std::move(request));
    if (!turn.isFinished())
        return whenEnded(this, turn, landed);
    // A turn settled at once (a refusal, a reply already there) goes on without a trip through the event loop,
    // two posted events and a wake-up each. One settled inside another's continuation waits for it to return,
    // so a long run of them never deepens the stack.
    m_settledAtOnce.append([landed, turn] { landed(turn); });
    // True already means that a loop further up the stack is emptying the list, and it will take
    // the entry just added. If thirty replies in a row settle at once, each is queued by the one
    // before and run from the same loop.
    if (std::exchange(m_goingOnAtOnce, true))
        return;
    // Resets the mark even when a continuation throws; left set, it would keep every later turn
    // that settles at once waiting in the list.
    const auto done = qScopeGuard([this] { m_goingOnAtOnce = false; });
    // The entry is taken out before it is called, because the call may append the next one.
    while (!m_settledAtOnce.isEmpty())
        m_settledAtOnce.takeFirst()();
}

// An outdated run leaves the fields to the newer one but still ends, so its future finishes either
// way. The future carries no error; the sentence is found in the state.
void NotesSummarizer::fail(const std::shared_ptr<Run> &run, const QString &sentence)
{
    if (!outdone(run)) {
        setProgress(std::nullopt);
        setState(State::failed(sentence));
    }
    end(run);
}

// The result and the scorecard are set before the state, so a slot that reacts to done finds both
// in place. The caller has already made sure the run isn't outdone.
void NotesSummarizer::finish(const std::shared_ptr<Run> &run, const Result &result)
{
    setResult(result);
    setProgress(std::nullopt);
    setScorecard(scorecard(run->kept(), m_peers.advisor));
    setState(result.isEmpty() ? State::failed(returnedNothingSentence(m_peers.claude.statusName())) : State::done());
    end(run);
}

// Touches no published field, which is why an outdated run may call it directly.
void NotesSummarizer::end(const std::shared_ptr<Run> &run) { run->done->finish(); }

// Requests and replies.

const QString &NotesSummarizer::systemPrompt()
{
    // The key names here must agree with those in schema() and those parse reads. The length of
    // this text also counts in every measured request, so a longer one leaves less room for notes.
    static const QString prompt = QStringLiteral(
        "You summarize notes the person selected, using only those notes. Reply with one JSON object: "
        "{\"summary\":\"…\",\"keyPoints\":[{\"text\":\"…\",\"note\":\"n1\"}],\"actions\":[{\"text\":\"…\","
        "\"owner\":\"…\",\"due\":\"…\",\"note\":\"n1\"}],\"questions\":[{\"text\":\"…?\",\"note\":\"n1\"}],"
        "\"people\":[{\"name\":\"…\",\"role\":\"…\",\"note\":\"n1\"}]}. summary: a few sentences on what these "
        "notes add up to. keyPoints: the most important facts and decisions. actions: open action items (owner "
        "and due only when the notes say). questions: questions still open. people: the people mentioned, with "
        "their role when the notes give it. Every item names the note it comes from by its id. Nothing invented.");
    return prompt;
}

const PassSchema &NotesSummarizer::schema()
{
    static const PassSchema schema = [] {
        const QJsonObject string{{QStringLiteral("type"), QStringLiteral("string")}};
        // Every property is a string, and the second list names those that must be there. Owner,
        // due and role are left out of it, so the AI can omit what the notes don't say.
        const auto list = [&string](const QStringList &properties, const QStringList &required) {
            QJsonObject props;
            for (const QString &name : properties)
                props.insert(name, string);
            const QJsonObject item{{QStringLiteral("type"), QStringLiteral("object")},
                                   {QStringLiteral("properties"), props},
                                   {QStringLiteral("required"), QJsonArray::fromStringList(required)}};
            return QJsonObject{{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), item}};
        };
        const QJsonObject properties{
            {QStringLiteral("summary"), string},
            {QStringLiteral("keyPoints"), list({u"text"_qs, u"note"_qs}, {u"text"_qs, u"note"_qs})},
            {QStringLiteral("actions"),
             list({u"text"_qs, u"owner"_qs, u"due"_qs, u"note"_qs}, {u"text"_qs, u"note"_qs})},
            {QStringLiteral("questions"), list({u"text"_qs, u"note"_qs}, {u"text"_qs, u"note"_qs})},
            {QStringLiteral("people"), list({u"name"_qs, u"role"_qs, u"note"_qs}, {u"name"_qs, u"note"_qs})},
        };
        // All five keys are required here, yet parse doesn't rely on it: a missing list reads as
        // empty.
        return PassSchema{QStringLiteral("notes_summary"),
                          QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                      {QStringLiteral("properties"), properties},
                                      {QStringLiteral("required"),
                                       QJsonArray{u"summary"_qs, u"keyPoints"_qs, u"actions"_qs, u"questions"_qs,
                                                  u"people"_qs}}}};
    }();
    return schema;
}

QString NotesSummarizer::prompt(const QList<Note> &notes, const QLocale &locale, const QTimeZone &zone)
{
    QString out = QStringLiteral("<notes-to-summarize count=\"") + QString::number(notes.size()) +
                  QStringLiteral("\">\n");
    for (const Note &note : notes) {
        QString title = note.page.title;
        // The title stands between double quotes in the tag, and one of its own would end it
        // early: The "big" plan is sent as The 'big' plan.
        title.replace(u'"', u'\'');
        out += QStringLiteral("<note id=\"") + note.ref + QStringLiteral("\" title=\"") + title +
               QStringLiteral("\" date=\"") + RecordingSummary::dateText(note.page.created, locale, zone) +
               QStringLiteral("\">\n") + note.text + QStringLiteral("\n</note>\n");
    }
    return out + QStringLiteral("</notes-to-summarize>");
}

NotesSummarizer::Result NotesSummarizer::parse(const QString &reply, const Refs &refs)
{
    JSONObjectStream stream;
    Result result;
    // Takes every JSON object found in the reply, so words around it do no harm. With several
    // objects the lists are joined in order, while the last summary given replaces the earlier
    // ones.
    for (const QString &text : stream.takeObjects(reply)) {
        const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
        // A piece that doesn't parse is skipped; if nothing usable remains the result is empty,
        // and finish reports that.
        if (!json.isObject())
            continue;
        const QJsonObject object = json.object();
        if (const std::optional<QString> summary = stringAt(object, u"summary"_qs))
            result.summary = TextUnits::trimWhitespaceAndLineBreaks(*summary);
        result.keyPoints += itemsOf(object, u"keyPoints"_qs, ListKind::plain, refs);
        result.actions += itemsOf(object, u"actions"_qs, ListKind::action, refs);
        result.questions += itemsOf(object, u"questions"_qs, ListKind::plain, refs);
        result.people += itemsOf(object, u"people"_qs, ListKind::person, refs);
    }
    return result;
}

// Turns an answer into plain text that serves as a note's text in the next request, with a lead
// that keeps actions, questions and people apart. Pages aren't named in it; the Note that carries
// the digest holds the page.
QString NotesSummarizer::digest(const Result &result)
{
    return result.summary + u'\n' + block(result.keyPoints, u"- "_qs) + u'\n' +
           block(result.actions, u"- Action: "_qs) + u'\n' + block(result.questions, u"- Open question: "_qs) + u'\n' +
           block(result.people, u"- Person: "_qs);
}

// Uses the recording summary's rule, so both kinds of summary share one limit for the same
// provider, model and memory.
qsizetype NotesSummarizer::budget(AIProviderKind provider, const QString &deepModel, quint64 memoryBytes)
{
    return RecordingSummary::budget(provider, deepModel, memoryBytes);
}

qsizetype NotesSummarizer::measure(const QList<Note> &notes)
{
    // Starts with the instructions, since they go out with every request. Two notes of 1000
    // characters with titles of 20 add 2 × (1000 + 20 + 40) = 2120 to that.
    qsizetype sum = TextUnits::length(systemPrompt());
    for (const Note &note : notes)
        sum += TextUnits::length(note.text) + TextUnits::length(note.page.title) + noteOverhead;
    return sum;
}

// A budget of 10000 keeps 7000 characters of the note. Below 5000 the floor takes over: 4000 would
// leave 1000, so 2000 are kept.
qsizetype NotesSummarizer::noteKeep(qsizetype budget) { return std::max(budget - noteReserve, noteFloor); }

QString NotesSummarizer::noneAllowedSentence()
{
    return QStringLiteral("None of the selected notes can be sent to an AI.");
}

QString NotesSummarizer::returnedNothingSentence(const std::optional<QString> &name)
{
    // Without a name the sentence reads "The AI returned nothing to show. Try again."
    return name.value_or(QStringLiteral("The AI")) + QStringLiteral(" returned nothing to show. Try again.");
}

// The scorecard.

std::optional<NotesSummarizer::Scorecard> NotesSummarizer::scorecard(const QList<PageBody> &notes,
                                                                     const Advisor &advisor)
{
    std::optional<Methodology> methodology;
    // The first note that has a methodology decides for all of them, so the order of the notes
    // matters when they differ.
    for (const PageBody &note : notes)
        if ((methodology = advisor.methodology(note.first.id)))
            break;
    if (!methodology)
        return std::nullopt;
    QHash<QString, ElementStatus> best;
    QStringList texts;
    for (const PageBody &note : notes) {
        const std::optional<PageAdvice> advice = advisor.advice(note.first.id);
        for (const Methodology::Element &element : methodology->elements) {
            const std::optional<ElementStatus> found = findIn(*methodology, element.name, note, advice);
            if (!found)
                continue;
            const auto held = best.constFind(element.name);
            // Only a greater status replaces the one held, so of two notes that show an element
            // equally well the earlier keeps it, with its quote and its link.
            if (held == best.constEnd() || held->status < found->status)
                best.insert(element.name, *found);
        }
        texts.append(note.first.title + u'\n' + note.second);
    }
    Scorecard card;
    card.methodology = methodology->name();
    // Every element gets an entry, in the methodology's order, with missing for those no note
    // showed. The total in the card's summary relies on this.
    for (const Methodology::Element &element : methodology->elements)
        card.entries.append(best.value(element.name, ElementStatus{element.name, ElementStatus::Status::missing, {}, {}, {}}));
    QList<ElementStatus> open;
    // Goes by the names the methodology puts in focus for the stage read from the notes' titles
    // and bodies, and keeps those not yet known.
    for (const QString &name : methodology->focus(Methodology::stage(texts)))
        for (const ElementStatus &entry : std::as_const(card.entries))
            if (entry.element == name && entry.status != ElementStatus::Status::known) {
                open.append(entry);
                break;
            }
    // The lesser status comes first. The sort is stable, so elements of equal status stay in the
    // order of the focus.
    std::stable_sort(open.begin(), open.end(),
                     [](const ElementStatus &a, const ElementStatus &b) { return a.status < b.status; });
    // At most two gaps are shown; mid gives fewer when fewer are open, and none when every element
    // in focus is known.
    for (const ElementStatus &entry : open.mid(0, 2))
        card.gaps.append(entry.element + QStringLiteral(": ") + Methodology::question(entry.element));
    return card;
}

// The page.

QString NotesSummarizer::markdown() const
{
    if (!m_result)
        return {};
    // The summary heading is written whenever there is a result; the lists below appear only when
    // they hold something.
    QString out = QStringLiteral("## Summary\n\n") + m_result->summary + u'\n';
    const auto list = [&out](const QString &heading, const QList<Item> &items) {
        if (items.isEmpty())
            return;
        QStringList lines;
        for (const Item &item : items)
            lines.append(u"- "_qs + item.text + pageLink(item.pageTitle, item.pageID));
        out += section(heading, lines);
    };
    list(QStringLiteral("Key points"), m_result->keyPoints);
    list(QStringLiteral("Open action items"), m_result->actions);
    list(QStringLiteral("Questions still open"), m_result->questions);
    list(QStringLiteral("People mentioned"), m_result->people);
    if (m_scorecard) {
        QStringList lines;
        for (const ElementStatus &entry : m_scorecard->entries) {
            QString line = u"- "_qs + entry.element + QStringLiteral(": ") + toRaw(entry.status);
            // An element no note showed has no page and so gets no link.
            if (entry.pageID)
                line += pageLink(entry.pageTitle.value_or(QStringLiteral("note")), *entry.pageID);
            lines.append(line);
        }
        out += section(m_scorecard->summary(), lines);
        // A card without gaps leaves the heading out as well, since every element in focus is
        // known.
        if (!m_scorecard->gaps.isEmpty()) {
            QStringList gaps;
            for (const QString &gap : m_scorecard->gaps)
                gaps.append(u"- "_qs + gap);
            out += section(QStringLiteral("Biggest gaps"), gaps);
        }
    }
    return out;
}

QString NotesSummarizer::heading(int count)
{
    // Only a count of one takes the singular, so zero gives "Summary of 0 notes".
    return QStringLiteral("Summary of ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" note") : QStringLiteral(" notes"));
}

QString NotesSummarizer::title() const
{
    // Counts the pages that were allowed, not the number selected, so it falls when a page is
    // marked never-send during the run. The date is that of the call, not of the run.
    return heading(int(m_pageIDs.size())) + QStringLiteral(" · ") +
           RecordingSummary::dateText(m_peers.model.clock().now());
}

// The sections of the summarized pages, each once, in the order their pages come. save uses the
// first as its default place, so the order is more than a matter of display.
QList<SectionInfo> NotesSummarizer::sections() const
{
    const LibrarySnapshot &library = m_peers.model.library().snapshot();
    QList<SectionInfo> out;
    QSet<QString> seen;
    for (const QString &id : m_pageIDs) {
        const auto page = library.pagesByID.constFind(id);
        if (page == library.pagesByID.constEnd())
            continue;
        // The section may have left the library since the run, in which case the page adds
        // nothing.
        const auto found = library.sectionsByID.constFind(page->sectionID);
        if (found == library.sectionsByID.constEnd() || seen.contains(found->id))
            continue;
        seen.insert(found->id);
        out.append(*found);
    }
    return out;
}

std::optional<PageInfo> NotesSummarizer::save(const std::optional<QString> &sectionID)
{
    if (!m_result)
        return std::nullopt;
    std::optional<QString> target = sectionID;
    // Without a chosen section the page goes where the first summarized page lives. If none of
    // those sections exists any more, nothing is saved.
    if (!target) {
        const QList<SectionInfo> held = sections();
        if (held.isEmpty())
            return std::nullopt;
        target = held.first().id;
    }
    // Taken once, so the undo step and the new page carry the same title.
    const QString title = this->title();
    const QString body = markdown();
    LibraryOperations &operations = m_peers.model.operations();
    std::optional<PageInfo> made;
    // One step, so Undo takes the new page back whole.
    m_peers.model.undo().undoable(QStringLiteral("Create “") + title + QStringLiteral("”"), [&] {
        // Filled inside the step and returned after it, so the caller gets whatever createPage
        // gave, none included.
        made = operations.createPage(target, title, body, std::nullopt, {}, std::nullopt, false);
    });
    return made;
}
