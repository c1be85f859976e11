/*
 * Answers a question from the user's own pages: it searches the index, reads the best pages, sends
 * them to the AI as numbered sources and maps the numbers cited in the reply back to pages. `ask`
 * appends an exchange and starts the chain `candidates`, `found`, `send` and `end`; the search and
 * the page reads run on the work pool between these steps. The steps share a Request, which names
 * its exchange by position. A candidate's position also gives its source number from prompt to
 * citation, so lists that run beside the candidates must keep their order and gaps.
 */
#include "AI/AskNotes/ClaudeSearch.h"

#include "AI/AILog.h"
#include "AI/Backends/BuiltInAI.h"
#include "AI/Backends/StreamSink.h"
#include "AI/Panel/PanelRules.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/MainThreadOutcome.h"
#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/FriendlyError.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Search/SearchController.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Search/SearchSettings.h"
#include "App/Shell/AppModel.h"
#include "Editor/Core/EditorBridge.h"
#include "Index/Embedder.h"
#include "Platform/Error.h"
#include "Platform/Graphemes.h"
#include "Platform/OffThread.h"
#include "Platform/Prefs.h"
#include "Storage/LibraryStore.h"

#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <QWaitCondition>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>

namespace {

// The pause between two copies of the streamed text into its exchange: however fast the pieces
// arrive, the copier signals at most about 20 changes a second.
constexpr std::chrono::milliseconds copyInterval{50};

const QString &cutMark()
{
    static const QString mark = QStringLiteral("\n[…]");
    return mark;
}

// The word vectors the index keeps, read once per model rather than once per question.
class StoredVectors {
public:
    // The read runs without the lock, so a slow one does not hold up other callers. Two questions
    // that start together may both read, and the later to finish is what stays cached. A read that
    // gave nothing is tried again next time, because a null embedder does not count as cached.
    std::shared_ptr<const Embedder> of(SearchIndex &index)
    {
        const QString stamp = index.storedWordVectorsStamp();
        QMutexLocker locker(&m_lock);
        if (stamp.isEmpty())
            return {};
        if (stamp != m_stamp || !m_embedder) {
            locker.unlock();
            std::shared_ptr<const Embedder> read = index.storedWordVectors();
            locker.relock();
            m_stamp = stamp;
            m_embedder = std::move(read);
        }
        return m_embedder;
    }

private:
    QMutex m_lock;
    QString m_stamp;
    std::shared_ptr<const Embedder> m_embedder;
};

// What the work pool found for a question: pages in fused order with their index rows.
struct Found {
    QStringList ranked;
    // Can hold more pages than `ranked`: a neighbour outside the chosen notebook gets a row too,
    // since the row is what tells its notebook.
    QHash<QString, SearchIndex::Row> rows;
};

// Lets a keyword hit serve as an index row, so that `findSources` reads rows only for the pages
// the keywords missed.
SearchIndex::Row rowOf(const SearchResult &result)
{
    SearchIndex::Row row;
    row.id = result.id;
    row.title = result.title;
    row.path = result.path;
    row.sectionID = result.sectionID;
    row.notebookID = result.notebookID;
    row.created = result.created;
    row.modified = result.modified;
    return row;
}

// Keeps the neighbours that stand out enough to count, in the order given.
QList<SearchIndex::Neighbour> keptNeighbours(const QList<SearchIndex::Neighbour> &neighbours)
{
    QList<SearchIndex::Neighbour> kept;
    // Both limits must hold, and a value equal to its limit passes. `fusedScores` applies the same
    // test; doing it here first saves reading rows for neighbours that would be dropped there.
    for (const SearchIndex::Neighbour &neighbour : neighbours)
        if (neighbour.score >= ClaudeSearch::lowestNeighbourScore && neighbour.z >= ClaudeSearch::lowestNeighbourZ)
            kept.append(neighbour);
    return kept;
}

// Runs on the work pool: the keyword half, the meaning half and the rows the fusion needs.
Found findSources(SearchIndex &index, const std::shared_ptr<const Embedder> &embedder, const QString &question,
                  const std::optional<QString> &notebookFilter)
{
    Found found;
    const QList<ClaudeSearch::KeywordTerm> terms = ClaudeSearch::keywordTerms(question);
    QStringList hits;
    // A question without content words skips the keyword half, but the meaning half may still find
    // pages for it.
    if (!terms.isEmpty()) {
        for (const SearchResult &result : index.search(ClaudeSearch::keywordQuery(terms, notebookFilter)).results) {
            hits.append(result.id);
            found.rows.insert(result.id, rowOf(result));
        }
    }
    QList<SearchIndex::Neighbour> neighbours;
    // The meaning half is left out when there is no embedder, when too few pages have vectors or
    // when the question itself gets no vector. The ranking then rests on the keyword hits alone.
    if (embedder && index.vectorCount() >= ClaudeSearch::fewestPagesForMeaning) {
        if (const std::optional<Embedder::Vector> vector = embedder->vector(question))
            neighbours = keptNeighbours(index.semanticNeighbours(*vector, ClaudeSearch::neighboursAsked));
    }
    // The rows the keyword hits did not bring, read in one turn of the reader.
    index.read([&](SQLiteDB &) {
        for (const SearchIndex::Neighbour &neighbour : neighbours)
            if (!found.rows.contains(neighbour.id))
                if (std::optional<SearchIndex::Row> row = index.row(neighbour.id))
                    found.rows.insert(neighbour.id, std::move(*row));
        return 0;
    });
    // The keyword query carries the notebook filter itself, but the neighbours are asked for
    // without one and are tested here. With a filter set, a page without a row counts as outside.
    const auto inFilter = [&](const QString &pageID) {
        if (!notebookFilter)
            return true;
        const auto row = found.rows.constFind(pageID);
        return row != found.rows.constEnd() && row->notebookID == *notebookFilter;
    };
    found.ranked = ClaudeSearch::ranked(ClaudeSearch::fusedScores(hits, neighbours, inFilter));
    return found;
}

// Runs on the work pool: each page's text, cut just past what a source may carry, or none when unreadable.
QList<std::optional<QString>> readBodies(const QString &root, const QList<std::optional<QString>> &urls,
                                         qsizetype keep)
{
    const LibraryStore store(root);
    QList<std::optional<QString>> bodies;
    // Each address gets exactly one entry, in order, even when reading fails, because the position
    // is what ties a body to its candidate and source number.
    for (const std::optional<QString> &url : urls) {
        if (!url) {
            bodies.append(std::nullopt);
            continue;
        }
        try {
            const QString body = store.readPage(*url).body;
            // `size` counts UTF-16 units, of which there are at least as many as graphemes, so a
            // body within `keep` units needs no cutting.
            bodies.append(body.size() > keep ? Graphemes::first(body, keep) : body);
        } catch (const VeltError &error) {
            qCInfo(lcAI).noquote() << "A source page for Ask Notes could not be read:" << error.sentence()
                                   << error.details();
            bodies.append(std::nullopt);
        } catch (const std::exception &error) {
            qCInfo(lcAI).noquote() << "A source page for Ask Notes could not be read:" << error.what();
            bodies.append(std::nullopt);
        }
    }
    return bodies;
}

// `error` must not be null, since rethrowing a null pointer is undefined; `send` calls this only
// when it has one. Rethrowing gives access to the exception itself, and one not derived from
// std::exception gets the general sentence.
QString answerFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failed) {
        return FriendlyError::message(failed);
    } catch (...) {
        return QStringLiteral("The question could not be answered. Try again.");
    }
}

} // namespace

// Counts the index searches that are queued or running. `start` is called before a search is
// handed to the pool and `end` when its work is over, so the two must stay paired. Each search
// holds this by shared pointer.
struct ClaudeSearch::IndexWork {
    QMutex lock;
    QWaitCondition ended;
    int running = 0;

    void start()
    {
        QMutexLocker locker(&lock);
        ++running;
    }
    void end()
    {
        QMutexLocker locker(&lock);
        if (--running == 0)
            ended.wakeAll();
    }
    void waitForAll()
    {
        QMutexLocker locker(&lock);
        while (running > 0)
            ended.wait(&lock);
    }
};

// What the steps of one question hand on to each other, kept alive by the callbacks that capture
// it.
struct ClaudeSearch::Request {
    // The position in `m_exchanges` rather than a pointer, because a later question appends to
    // that list and may move its elements. It is right only as long as earlier exchanges keep
    // their places.
    int index = 0;
    QString question;
    StreamSink sink;
    ScheduledCall copier;
    // Started in `ask` and finished in `end`, with a copy of the exchange as it then stands.
    QPromise<std::optional<Exchange>> promise;
};

ClaudeSearch::ClaudeSearch(AppModel &model, ClaudeService &claude, QObject *parent)
    : QObject(parent), m_model(model), m_claude(claude), m_indexWork(std::make_shared<IndexWork>())
{
    // The cache sits behind a shared pointer, so the copies of this function given to the pool all
    // use the same one.
    m_embedderSource = [vectors = std::make_shared<StoredVectors>()](SearchIndex &index) {
        return vectors->of(index);
    };
}

// Searches on the pool reach the index through a bare pointer, so destruction blocks until none is
// queued or running. The index must therefore live at least until this returns.
ClaudeSearch::~ClaudeSearch() { m_indexWork->waitForAll(); }

ClaudeSearch *ClaudeSearch::build(AppModel &model, AppServices &services, ClaudeService &claude, QObject *parent)
{
    auto *search = new ClaudeSearch(model, claude, parent);
    search->registerWith(services);
    return search;
}

void ClaudeSearch::registerWith(AppServices &services)
{
    // The callbacks are held by the services and may be called after this object is gone, hence
    // the QPointer, tested once when the row is offered and again when it is chosen.
    services.commands.addQueryRows([self = QPointer<ClaudeSearch>(this)](const QString &query) -> QList<PaletteItem> {
        if (!self || !self->aiReady())
            return {};
        return {{QStringLiteral("ask:") + query, PaletteItem::Kind::search,
                 QStringLiteral("Ask Notes: “") + query + QStringLiteral("”"),
                 QStringLiteral("Answer from your notes, with sources"), QString(), [self, query] {
                     if (self)
                         self->askInPanel(query);
                 }}};
    });
}

void ClaudeSearch::setNotebookFilter(const std::optional<QString> &notebookID)
{
    // Setting the same filter again sends no signal. No value means no filter, and a search
    // already started keeps the filter it was given.
    if (m_notebookFilter == notebookID)
        return;
    m_notebookFilter = notebookID;
    Q_EMIT notebookFilterChanged();
}

bool ClaudeSearch::aiReady() const { return std::holds_alternative<ClaudeCLI::Ready>(m_claude.status()); }

void ClaudeSearch::askInPanel(const QString &question)
{
    m_model.window().setShowClaudePanel(true);
    PanelRules::storeTab(m_model.prefs(), PanelRules::Tab::library);
    ask(question);
}

void ClaudeSearch::askAboutSearch() { askInPanel(m_model.search().query().text); }

// Finds up to `limit` pages for a question, best first. The search runs on the pool; privacy,
// places and the limit are settled afterwards against the library as it is by then. Without an
// index the future is ready at once with an empty list.
QFuture<QList<ClaudeSearch::Candidate>> ClaudeSearch::candidates(const QString &question, int limit)
{
    SearchIndex *index = m_model.searchIndex().index();
    if (!index)
        return QtFuture::makeReadyFuture(QList<Candidate>());
    const bool meaning = SearchSettings::semanticSearch.read(m_model.prefs());
    // Counted from here, not from when the pool starts it: a search still queued at the end is waited for too.
    m_indexWork->start();
    // The worker gets copies of the setting, the filter and the embedder source, so it does not
    // read this object's fields from another thread.
    return OffThread::run(
        this,
        [index, work = m_indexWork, source = m_embedderSource, meaning, question, filter = m_notebookFilter] {
            // Lowers the count on every way out of the worker, exceptions included. A count left
            // standing would make the destructor wait for ever.
            const auto ended = qScopeGuard([&work] { work->end(); });
            try {
                return findSources(*index, meaning && source ? source(*index) : nullptr, question, filter);
            } catch (const std::exception &error) {
                // The exchange still ends, as nothing found, rather than reading on for ever.
                qCWarning(lcAI).noquote() << "Ask Notes could not search the index:" << error.what();
                return Found{};
            }
        },
        [this, limit](Found found) {
            // Decided here, after the wait: a notebook marked never-send while the search ran is left out.
            QList<Candidate> kept;
            const LibrarySnapshot &snapshot = m_model.library().snapshot();
            for (const QString &pageID : std::as_const(found.ranked)) {
                // Only kept pages count towards the limit. With a limit of 2 and the best page
                // private, the second and third pages are returned.
                if (kept.size() >= limit)
                    break;
                const auto row = found.rows.constFind(pageID);
                if (row == found.rows.constEnd() || m_claude.isPrivate(pageID))
                    continue;
                const auto page = snapshot.pagesByID.constFind(pageID);
                // Title and date come from the index row, the path from the library snapshot. A
                // page the snapshot lacks is still listed, with an empty path; if it is still
                // absent when `found` looks it up, it gets no text and is not sent.
                kept.append({pageID, row->title, page != snapshot.pagesByID.constEnd() ? snapshot.path(page->sectionID)
                                                                                      : QString(),
                             row->modified});
            }
            // `kept` has copied what it needs, so the hash of rows can be given away to be freed
            // off this thread.
            releaseOffThread(std::move(found));
            return kept;
        });
}

// Adds the exchange at once, so that it can be shown while the search runs, and returns a future
// that `end` completes. Failures are reported in the exchange's `failure`, not through the future.
QFuture<std::optional<ClaudeSearch::Exchange>> ClaudeSearch::ask(const QString &question)
{
    const QString trimmed = question.trimmed();
    // A blank question adds no exchange and signals nothing; its future is ready at once without a
    // value.
    if (trimmed.isEmpty())
        return QtFuture::makeReadyFuture(std::optional<Exchange>());
    auto request = std::make_shared<Request>();
    request->question = trimmed;
    request->promise.start();
    QFuture<std::optional<Exchange>> future = request->promise.future();
    Exchange exchange;
    exchange.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    exchange.question = trimmed;
    m_exchanges.append(exchange);
    request->index = int(m_exchanges.size() - 1);
    Q_EMIT exchangesChanged();
    // The lambda's parameter hides the method of the same name, hence `this->found`.
    OffThread::then(this, candidates(trimmed, sourcesAsked),
                    [this, request](QList<Candidate> found) { this->found(request, std::move(found)); });
    return future;
}

// Takes the search's result: records the candidates, starts copying the streamed text and reads
// the pages on the pool for `send`.
void ClaudeSearch::found(const std::shared_ptr<Request> &request, QList<Candidate> candidates)
{
    Exchange *exchange = exchangeAt(request->index);
    if (!exchange)
        return;
    exchange->candidates = candidates;
    exchange->searching = false;
    // Without candidates the AI is not asked: the exchange ends here with a fixed sentence, before
    // the copier is started.
    if (candidates.isEmpty()) {
        exchange->failure = nothingFound();
        return end(request);
    }
    changed(request->index);
    request->copier = m_model.clock().schedule(copyInterval, this, [this, request] { copyStreamed(request); });
    const Budget allowed = budget(m_claude.provider() == AIProviderKind::builtIn && !BuiltInAI::cloudReady());
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    QList<std::optional<QString>> urls;
    for (const Candidate &candidate : std::as_const(candidates)) {
        const auto page = snapshot.pagesByID.constFind(candidate.id);
        // A page that has left the library keeps an empty place, so the addresses stay in step
        // with the candidates.
        urls.append(page != snapshot.pagesByID.constEnd() ? std::optional(page->url) : std::nullopt);
    }
    // One grapheme more than a source may carry is kept, so `prompt` can tell that a page was
    // longer. With 3072 allowed, a page of 3072 arrives whole, while a longer one arrives as 3073
    // and is cut and marked there. This work uses no index, so it is not counted in `m_indexWork`.
    OffThread::run(
        this,
        [root = m_model.library().store().root(), urls, keep = allowed.perSource + 1] {
            return readBodies(root, urls, keep);
        },
        [this, request](QList<std::optional<QString>> bodies) { send(request, std::move(bodies)); });
}

// Builds the prompt from the page texts and runs the request. Pieces of the reply go into the
// request's sink, from which `copyStreamed` takes them; the outcome then settles the exchange.
void ClaudeSearch::send(const std::shared_ptr<Request> &request, QList<std::optional<QString>> bodies)
{
    const Exchange *exchange = exchangeAt(request->index);
    if (!exchange)
        return;
    // Asked again just before sending: the wait for the page reads is long enough for a notebook to turn
    // never-send. Its number stays a gap, so the reply's citations still match the sources shown.
    for (qsizetype i = 0; i < bodies.size() && i < exchange->candidates.size(); ++i)
        if (m_claude.isPrivate(exchange->candidates[i].id))
            bodies[i] = std::nullopt;
    const Budget allowed = budget(m_claude.provider() == AIProviderKind::builtIn && !BuiltInAI::cloudReady());

    AIRequest ai;
    ai.prompt = prompt(request->question, exchange->candidates, bodies, allowed);
    ai.model = m_claude.modelInEffect(AITier::deep);
    ai.systemPrompt = systemPrompt();
    ai.proactive = false;
    ai.profile = SessionProfile::chat;
    ai.validate = &ClaudeService::emptyProblem;
    // The second reply replaces the first on screen from its start.
    ai.onRepair = [request] { request->sink.clear(); };
    ai.onDelta = [request](const QString &piece) { request->sink.append(piece); };
    // The exchange is looked up again by position because others may have been appended during the
    // run. `turn` is read only without an error, so it must hold a value then.
    MainThreadOutcome::onOwnerThread(
        this, m_claude.run(std::move(ai)), [this, request](std::optional<ClaudeTurn> turn, std::exception_ptr error) {
            Exchange *ended = exchangeAt(request->index);
            if (!ended)
                return;
            if (error) {
                // Keeps what had arrived, taken from the sink because the exchange's own copy can
                // lag by one interval. No citations are mapped for a failed answer.
                ended->answer = request->sink.text();
                ended->failure = answerFailure(error);
            } else {
                // The finished text replaces the streamed copy, and the citations are read from
                // that same text so that the two agree.
                ended->answer = turn->text;
                ended->citations = citations(turn->text, ended->candidates);
            }
            end(request);
        });
}

// Copies the sink's text into the exchange and schedules itself again, signalling only when the
// text has changed. It stops by not rescheduling once the exchange no longer streams.
void ClaudeSearch::copyStreamed(const std::shared_ptr<Request> &request)
{
    Exchange *exchange = exchangeAt(request->index);
    if (!exchange || !exchange->streaming)
        return;
    QString text = request->sink.text();
    if (text != exchange->answer) {
        exchange->answer = std::move(text);
        changed(request->index);
    }
    request->copier = m_model.clock().schedule(copyInterval, this, [this, request] { copyStreamed(request); });
}

// The common last step for success, failure and nothing found. It must run once per request, since
// it finishes the promise.
void ClaudeSearch::end(const std::shared_ptr<Request> &request)
{
    // Stops the pending copy, so the sink's text cannot be written over the final answer.
    request->copier.cancel();
    Exchange *exchange = exchangeAt(request->index);
    if (!exchange)
        return;
    exchange->streaming = false;
    exchange->searching = false;
    // Signalled before the promise finishes, so directly connected views are told of the final
    // state before the future has its result.
    changed(request->index);
    request->promise.addResult(std::optional<Exchange>(*exchange));
    request->promise.finish();
}

ClaudeSearch::Exchange *ClaudeSearch::exchangeAt(int index)
{
    return index >= 0 && index < m_exchanges.size() ? &m_exchanges[index] : nullptr;
}

void ClaudeSearch::changed(int index) { Q_EMIT exchangeChanged(index); }

// Does nothing without an editor or an open page. The line breaks on both sides keep the inserted
// text apart from what surrounds it.
void ClaudeSearch::insertIntoPage(const Exchange &exchange)
{
    EditorBridge *editor = m_model.editor().editor();
    if (!editor || !m_model.editor().openPage())
        return;
    editor->insertMarkdown(u'\n' + insertText(exchange) + u'\n');
}

const QString &ClaudeSearch::systemPrompt()
{
    // The [1] form asked for here is the one `citations` and `linked` search for, so a change to
    // it has to be made in all three.
    static const QString text = QStringLiteral(
        "You answer questions about the user's own notes in Velt. You are given numbered sources (their notes). "
        "Answer only from those sources, concisely, in Markdown. After each claim cite its source as [1], [2] etc. "
        "If the sources don't contain the answer, say so plainly — don't guess.");
    return text;
}

const QString &ClaudeSearch::nothingFound()
{
    static const QString text = QStringLiteral("Nothing in your notes seems related to that.");
    return text;
}

QList<ClaudeSearch::KeywordTerm> ClaudeSearch::keywordTerms(const QString &question)
{
    // The same words the embedder reads, each kept with its spelling: the index holds words as written, so a
    // stem alone ("price") misses forms it is no prefix of ("pricing").
    QList<KeywordTerm> terms;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, question);
    qsizetype start = 0;
    // Walks the question from one word boundary to the next, so spaces and punctuation come up as
    // tokens too. A token that yields no content word is skipped and does not count towards
    // `keywordWordsUsed`; words after that number are ignored.
    while (terms.size() < keywordWordsUsed && finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QStringView token = QStringView(question).sliced(start, end - start);
        start = end;
        const QStringList stem = Embedder::contentWords(token, 1);
        if (!stem.isEmpty())
            terms.append({stem.first(), token.toString().toLower()});
    }
    return terms;
}

SearchQuery ClaudeSearch::keywordQuery(const QList<KeywordTerm> &terms, const std::optional<QString> &notebookFilter)
{
    SearchQuery query;
    // Each term is asked for twice, by stem and as written, and either may match: the term for
    // "pricing" with the stem "price" adds both words to `anyOf`.
    for (const KeywordTerm &term : terms) {
        query.anyOf.append({term.stem, true});
        query.anyOf.append({term.written, false});
    }
    query.sort = SearchQuery::Sort::relevance;
    query.limit = keywordHits;
    if (notebookFilter)
        query.notebookIDs = {*notebookFilter};
    return query;
}

// Merges the two lists by rank alone, since keyword order and vector scores share no scale. A page
// at position r of a list gains 1 / (rankConstant + r), and a page in both lists gets the sum:
// first in both gives 2 / rankConstant, ahead of a page that is first in only one.
QHash<QString, double> ClaudeSearch::fusedScores(const QStringList &keywordHits,
                                                  const QList<SearchIndex::Neighbour> &neighbours,
                                                  const std::function<bool(const QString &)> &inFilter)
{
    QHash<QString, double> scores;
    for (qsizetype r = 0; r < keywordHits.size(); ++r)
        scores[keywordHits[r]] += 1.0 / double(rankConstant + r);
    qsizetype r = 0;
    for (const SearchIndex::Neighbour &neighbour : neighbours) {
        if (neighbour.score < lowestNeighbourScore || neighbour.z < lowestNeighbourZ)
            continue;
        if (!inFilter || inFilter(neighbour.id))
            scores[neighbour.id] += 1.0 / double(rankConstant + r);
        // Counted for a neighbour outside the filter as well, so the rank is the place in the
        // whole library. If the first neighbour is outside and the second inside, the second still
        // scores 1 / (rankConstant + 1).
        ++r;
    }
    return scores;
}

QStringList ClaudeSearch::ranked(const QHash<QString, double> &scores)
{
    QStringList ids = scores.keys();
    // Highest score first. Equal scores are ordered by id, because the hash gives its keys in no
    // fixed order and the source numbers would otherwise vary between runs.
    std::sort(ids.begin(), ids.end(), [&scores](const QString &a, const QString &b) {
        const double x = scores.value(a);
        const double y = scores.value(b);
        return x != y ? x > y : a < b;
    });
    return ids;
}

// The first number limits one source and the second all of them together, both in graphemes: room
// for about two full sources on the device without the cloud, and about eight otherwise.
ClaudeSearch::Budget ClaudeSearch::budget(bool onDeviceWithoutCloud)
{
    return onDeviceWithoutCloud ? Budget{3072, 6144} : Budget{6000, 48000};
}

QString ClaudeSearch::prompt(const QString &question, const QList<Candidate> &candidates,
                             const QList<std::optional<QString>> &bodies, const Budget &budget)
{
    QString out = QStringLiteral("<library-question>\n<question>") + question + QStringLiteral("</question>\n<sources>\n");
    // The mark is counted as part of a cut source, so `used` may pass the total by the mark's
    // length, which also ends the loop.
    const qsizetype markLength = Graphemes::count(cutMark());
    qsizetype used = 0;
    for (qsizetype i = 0; i < candidates.size() && used < budget.total; ++i) {
        // A source without text is left out but its number is not reused: if the second of three
        // is missing, the prompt holds sources 1 and 3.
        if (i >= bodies.size() || !bodies[i])
            continue;
        QString body = *bodies[i];
        qsizetype length = Graphemes::count(body);
        if (length > budget.perSource) {
            body = Graphemes::first(body, budget.perSource) + cutMark();
            length = budget.perSource + markLength;
        }
        // Example with 3072 per source and 6144 in all, for two long pages: the first takes 3072
        // and the 4 graphemes of the mark, 3076. The second is cut to the 3068 left and marked,
        // which brings `used` to 6148, and no third source is added.
        if (used + length > budget.total) {
            body = Graphemes::first(body, budget.total - used) + cutMark();
            length = budget.total - used + markLength;
        }
        used += length;
        const Candidate &candidate = candidates[i];
        QString title = candidate.title;
        // A double quote in the title would end the attribute early.
        title.replace(u'"', u'\'');
        out += QStringLiteral("<source n=\"") + QString::number(i + 1) + QStringLiteral("\" title=\"") + title +
               QStringLiteral("\" location=\"") + candidate.path + QStringLiteral("\" modified=\"") +
               candidate.modified.toUTC().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("\">\n") + body +
               QStringLiteral("\n</source>\n");
    }
    return out + QStringLiteral("</sources>\nAnswer the question from these sources, citing them as [n].\n</library-question>");
}

// Maps each number cited in the reply to the page at that position, counting from 1. With 8
// candidates, [0] and [12] are ignored, and a number cited several times gives one entry. The map
// keeps the numbers ascending, the order in which sources are listed.
QMap<int, QString> ClaudeSearch::citations(const QString &reply, const QList<Candidate> &candidates)
{
    static const QRegularExpression cited(QStringLiteral("\\[(\\d{1,2})\\]"));
    QMap<int, QString> found;
    for (const QRegularExpressionMatch &match : cited.globalMatch(reply)) {
        const int n = match.captured(1).toInt();
        if (n >= 1 && n <= candidates.size())
            found.insert(n, candidates[n - 1].id);
    }
    return found;
}

QString ClaudeSearch::linked(const QString &markdown, const QMap<int, QString> &citations)
{
    // Not before "(": "[2](…)" is a link the reply wrote already.
    static const QRegularExpression cited(QStringLiteral("\\[(\\d{1,2})\\](?!\\()"));
    // Copies the text between matches unchanged and replaces only mapped numbers. An unmapped one
    // leaves `from` where it was, so it goes out as plain text with the next stretch.
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &match : cited.globalMatch(markdown)) {
        const int n = match.captured(1).toInt();
        const auto page = citations.constFind(n);
        if (page == citations.constEnd())
            continue;
        out += QStringView(markdown).sliced(from, match.capturedStart() - from);
        // The inner brackets are escaped so that the link's visible text is the number in its
        // brackets.
        out += QStringLiteral("[\\[") + QString::number(n) + QStringLiteral("\\]](velt://page/") + *page + u')';
        from = match.capturedEnd();
    }
    return out + QStringView(markdown).sliced(from);
}

// The answer with its citations linked, then a line of links to the cited pages in number order.
// An answer that cites nothing gets no such line.
QString ClaudeSearch::insertText(const Exchange &exchange)
{
    QString text = linked(exchange.answer, exchange.citations);
    if (exchange.citations.isEmpty())
        return text;
    QStringList sources;
    for (auto cited = exchange.citations.cbegin(); cited != exchange.citations.cend(); ++cited) {
        const auto candidate = std::find_if(exchange.candidates.cbegin(), exchange.candidates.cend(),
                                            [&cited](const Candidate &c) { return c.id == cited.value(); });
        if (candidate != exchange.candidates.cend())
            sources.append(pageLink(candidate->title, candidate->id));
    }
    return text + QStringLiteral("\n\nSources: ") + sources.join(QStringLiteral(", "));
}

// Escapes brackets and backslashes so that a title such as "Q3 [draft]" cannot end the link's text
// early.
QString ClaudeSearch::pageLink(const QString &title, const QString &pageID)
{
    QString text;
    text.reserve(title.size());
    for (const QChar c : title) {
        if (c == u'[' || c == u']' || c == u'\\')
            text += u'\\';
        text += c;
    }
    return u'[' + text + QStringLiteral("](velt://page/") + pageID + u')';
}
