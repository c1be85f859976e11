// The three exchanges of a pass: the subject question, and the clean-up and advice answers that stream into
// the page's clean version and advice as they arrive.
#include "AI/AILog.h"
#include "AI/Backends/AISession.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/Backends/PassSchemas.h"
#include "AI/Proactive/AdviceLines.h"
#include "AI/Proactive/AdviceMerging.h"
#include "AI/Proactive/PassRun.h"
#include "AI/Proactive/PassText.h"
#include "AI/Proactive/SideFiles.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/MainThreadOutcome.h"
#include "Advice/AdviceRules.h"
#include "Advice/JSONObjectStream.h"
#include "Advice/PageSections.h"
#include "Advice/ReplyLines.h"
#include "Advice/TextUnits.h"
#include "App/Core/FriendlyError.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Index/DeepIndexer.h"
#include "Platform/OffThread.h"
#include "Storage/LibraryStore.h"
#include "Storage/YAMLMap.h"

#include <QJsonDocument>

namespace {

QString countOf(int n, const QString &one)
{
    return QString::number(n) + u' ' + one + (n == 1 ? QString() : QStringLiteral("s"));
}

qint64 msSince(const QDateTime &start, const QDateTime &now)
{
    return start.msecsTo(now);
}

bool isCancellation(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ClaudeFailureError &failed) {
        return std::holds_alternative<ClaudeFailure::Cancelled>(failed.failure().value);
    } catch (...) {
        return false;
    }
}

} // namespace

QString ProactiveEngine::failureSentence(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failed) {
        return FriendlyError::message(failed);
    } catch (...) {
        return QStringLiteral("The AI's answer couldn't be used.");
    }
}

// ---- Subject ----

QFuture<std::pair<std::optional<QString>, std::optional<NoteMode>>> ProactiveEngine::askSubject(const std::shared_ptr<Run> &run)
{
    using Subject = std::pair<std::optional<QString>, std::optional<NoteMode>>;
    auto promise = std::make_shared<QPromise<Subject>>();
    promise->start();
    QFuture<Subject> future = promise->future();
    const qsizetype limit = run->connection.kind() == AIConnection::Case::builtIn ? 3072 : 6000;
    AIRequest request;
    request.prompt = PassPrompts::subjectMessage(run->info.title, run->body, limit);
    request.model = run->polishModel;
    request.systemPrompt = PassPrompts::subjectSystemPrompt();
    request.proactive = true;
    request.profile = SessionProfile::pass;
    request.schema = PassPrompts::subjectSchema();
    request.owner = run->pageID;
    request.onDelta = [](const QString &) {};
    run->subjectSession = m_claude.session(request.model, request.systemPrompt, request.profile, request.schema,
                                           request.owner);
    MainThreadOutcome::onOwnerThread(this, m_claude.run(request), [this, run, promise](std::optional<ClaudeTurn> turn,
                                                                                std::exception_ptr) {
        // Each subject question starts without the memory of the previous one.
        const std::shared_ptr<AISession> session = run->subjectSession;
        if (session && session->hasMemory() && session->turnsInProcess() > 0)
            session->shutdown();
        const std::optional<NoteMode> given = run->type;
        Subject subject{std::nullopt, given};
        if (turn) {
            if (turn->cutOff)
                m_passCutOff.insert(run->pageID, true);
            const bool chosen = run->chosen || run->connection.kind() == AIConnection::Case::builtIn;
            JSONObjectStream splitter;
            for (const QString &object : splitter.takeObjects(turn->text)) {
                const QJsonDocument json = QJsonDocument::fromJson(object.toUtf8());
                if (!json.isObject())
                    continue;
                const QJsonObject o = json.object();
                std::optional<QString> read;
                if (o.value(u"read").isString()) {
                    const QString text = TextUnits::trimWhitespaceAndLineBreaks(o.value(u"read").toString());
                    if (!text.isEmpty())
                        read = text;
                }
                std::optional<NoteMode> mode = given;
                if (!given && !chosen && o.value(u"mode").isString()) {
                    const std::optional<NoteMode> named = noteModeFromRaw(o.value(u"mode").toString().toLower());
                    if (named && int(*named) <= int(NoteMode::build))
                        mode = named;
                }
                if (read) {
                    subject = {read, mode};
                    break;
                }
                if (!given && mode) {
                    subject = {std::nullopt, mode};
                    break;
                }
            }
        }
        promise->addResult(subject);
        promise->finish();
    });
    return future;
}

// ---- Clean-up ----

struct ProactiveEngine::PolishExchange {
    QString pageID;
    QString body;
    bool full = true;
    QDateTime passStart;
    std::optional<PolishedLayer> previous;
    StreamState<PolishedLayer> state;
    std::shared_ptr<JSONObjectStream> splitter;
    QSet<QString> seen;
    AdviceRules::OwnPlaceholders placeholders;
    // As they were before the answer began, for an answer that starts over.
    AdviceRules::OwnPlaceholders placeholdersAtStart;
    QSet<QString> vocabulary;
    QSet<QString> pageWords;
    QString sentBody;
    // The answer came to its end: a piece's hand-over still queued behind it must not undo that end.
    bool ended = false;

    explicit PolishExchange(const AdviceRules::OwnPlaceholders &own) : placeholders(own), placeholdersAtStart(own) {}
};

QFuture<ProactiveEngine::Outcome> ProactiveEngine::streamPolish(const std::shared_ptr<Run> &run)
{
    // Not value_or: its fallback would read the whole page again even when the pool already did.
    auto ex = std::make_shared<PolishExchange>(run->placeholders ? *run->placeholders : AdviceRules::OwnPlaceholders(run->body));
    ex->pageID = run->pageID;
    ex->body = run->body;
    ex->full = run->polishFull;
    ex->passStart = run->passStart;
    ex->previous = loadPolished(run->pageID);
    ex->sentBody = m_sentBody.value(PassRole::polish);
    PolishedLayer start = PolishedLayer::fresh(m_clock.now());
    start.sections.clear();
    if (!ex->full && ex->previous)
        start.sections = ex->previous->sections;
    start.model = run->polishModel;
    start.basisHash = ex->previous ? ex->previous->basisHash : QString();
    ex->state.value = start;
    ex->splitter = std::make_shared<JSONObjectStream>(JSONObjectStream::Unwrap{{QStringLiteral("polished"), std::nullopt}});
    ex->vocabulary = run->vocabulary;
    ex->pageWords = run->pageWords;

    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> future = promise->future();

    AIRequest request;
    request.prompt = run->polishMessage;
    request.model = run->polishModel;
    request.systemPrompt = PassPrompts::cleanUpSystemPrompt();
    request.proactive = true;
    request.profile = SessionProfile::pass;
    request.schema = PassSchema::cleanUp();
    request.owner = run->pageID;
    if (ex->full)
        request.validate = [words = run->pageCheckWords](const QString &reply) {
            return PassText::polishProblemFor(reply, words);
        };
    request.validateOffThread = true;
    request.onRepair = [this, ex] {
        ex->splitter->reset();
        ex->placeholders = ex->placeholdersAtStart;
        ex->state.value.sections = ex->full || !ex->previous ? QList<PolishedSection>() : ex->previous->sections;
        ex->state.received = 0;
        ex->state.headings.clear();
        ex->state.removed = false;
        ex->state.promptOnly = 0;
        ex->seen.clear();
        setPolished(ex->pageID, ex->previous);
    };
    // The delivery thread only feeds the splitter; the objects are taken on the main thread.
    request.onDelta = [this, ex, lifeline = OffThread::Lifeline(this)](const QString &piece) {
        ex->splitter->append(piece);
        lifeline.post([this, ex] {
            if (!ex->ended)
                takePolish(ex, ex->splitter->takeObjects());
        });
    };
    MainThreadOutcome::onOwnerThread(this, m_claude.run(request), [this, ex, promise](std::optional<ClaudeTurn> turn,
                                                                           std::exception_ptr error) {
        ex->ended = true;
        Outcome outcome;
        if (turn) {
            auto [finished, written] = finishPolish(ex, *turn);
            written.then([promise, finished] {
                promise->addResult(finished);
                promise->finish();
            });
            return;
        } else {
            setPolished(ex->pageID, ex->previous);
            const QString sentence = failureSentence(error);
            if (!isCancellation(error) && sentence.endsWith(PassText::echoProblem())) {
                clearPolished(ex->pageID);
                outcome = QStringLiteral("This note is too short to clean up yet.");
            } else {
                outcome = sentence;
            }
        }
        promise->addResult(outcome);
        promise->finish();
    });
    return future;
}

void ProactiveEngine::takePolish(const std::shared_ptr<PolishExchange> &ex, const QStringList &objects)
{
    StreamState<PolishedLayer> &state = ex->state;
    for (const QString &object : objects) {
        const std::optional<PolishLine> line = PolishLine::decode(object);
        if (!line)
            continue;
        for (const PolishedSection &raw : line->sections) {
            PolishedSection section = AdviceRules::tidy(raw, ex->body, &ex->placeholders);
            const std::optional<QString> kept = PassText::withoutInstructionWords(section.markdown, ex->vocabulary, ex->pageWords);
            if (!kept) {
                ++state.promptOnly;
                continue;
            }
            section.markdown = *kept;
            QList<PolishedSection> &sections = state.value.sections;
            // A whole page's answer only adds: its sections are not looked through for each new one.
            const auto same = ex->full ? sections.end() : std::find_if(sections.begin(), sections.end(), [&](const PolishedSection &s) {
                return PassText::sameHeading(s.heading, section.heading);
            });
            if (same != sections.end())
                *same = section;
            else
                sections.append(section);
            if (state.received == 0)
                ClaudeTiming::process().log([&]() -> QString {
                    return QStringLiteral("first clean section on screen: ") +
                           QString::number(msSince(ex->passStart, m_clock.now())) + QStringLiteral(" ms from trigger");
                });
            ++state.received;
            state.headings.append(section.heading);
        }
        if (line->sections.isEmpty() && !line->remove && !line->order)
            continue;
        if (line->remove && !(ex->full && (!line->sections.isEmpty() || line->streamed))) {
            state.headings += *line->remove;
            const qsizetype before = state.value.sections.size();
            state.value.sections.removeIf(
                [&](const PolishedSection &s) { return PassText::namedAt(*line->remove, s.heading) >= 0; });
            if (state.value.sections.size() < before)
                state.removed = true;
        }
        if (line->order && !line->order->isEmpty()) {
            const QStringList &order = *line->order;
            std::stable_sort(state.value.sections.begin(), state.value.sections.end(),
                             [&](const PolishedSection &a, const PolishedSection &b) {
                                 const auto at = [&](const PolishedSection &s) {
                                     const qsizetype i = PassText::namedAt(order, s.heading);
                                     return i < 0 ? order.size() : i;
                                 };
                                 return at(a) < at(b);
                             });
        }
    }
    if (state.received > 0 || !ex->full)
        setPolished(ex->pageID, mergedLayer(ex->previous, state.value, false, ex->pageID, ex->seen));
    if (m_phase && state.received > 0) {
        const QString progress = QStringLiteral("Cleaning up… (") + countOf(state.received, QStringLiteral("section")) + u')';
        setPhase(progress);
    }
}

PolishedLayer ProactiveEngine::mergedLayer(const std::optional<PolishedLayer> &previous, const PolishedLayer &layer,
                                           bool final, const QString &pageID, QSet<QString> &seen)
{
    PolishedLayer out = layer;
    // Each earlier section lends its id to one new section only: two sections under one heading must stay two
    // sections, or accepting one would accept the other.
    // Each pair of a long page's sections is compared at every piece: the headings are made ready once.
    QSet<qsizetype> lent;
    QStringList earlierHeadings;
    if (previous)
        for (const PolishedSection &old : previous->sections)
            earlierHeadings << PassText::comparedHeading(old.heading);
    for (PolishedSection &section : out.sections) {
        if (!previous)
            break;
        const QString heading = PassText::comparedHeading(section.heading);
        for (qsizetype i = 0; i < previous->sections.size(); ++i) {
            const PolishedSection &old = previous->sections[i];
            if (lent.contains(i) || earlierHeadings[i].compare(heading, Qt::CaseInsensitive) != 0)
                continue;
            lent.insert(i);
            section.id = old.id;
            if (section.markdown == old.markdown && section.source == old.source)
                section.accepted = old.accepted;
            break;
        }
    }
    const auto changed = [&](const PolishedSection &section) {
        if (!previous)
            return true;
        const auto old = std::find_if(previous->sections.cbegin(), previous->sections.cend(),
                                      [&](const PolishedSection &s) { return s.id == section.id; });
        return old == previous->sections.cend() || !(*old == section);
    };
    for (const PolishedSection &section : std::as_const(out.sections)) {
        if (changed(section))
            stamp(pageID + QStringLiteral("|section|") + section.id, seen);
    }
    if (final || !previous)
        return out;
    // While the answer streams, sections not answered yet stay where they were.
    QList<PolishedSection> shown = previous->sections;
    for (const PolishedSection &section : std::as_const(out.sections)) {
        const auto at = std::find_if(shown.begin(), shown.end(), [&](const PolishedSection &s) { return s.id == section.id; });
        if (at != shown.end())
            *at = section;
        else
            shown.append(section);
    }
    out.sections = shown;
    return out;
}

std::pair<ProactiveEngine::Outcome, QFuture<void>> ProactiveEngine::finishPolish(const std::shared_ptr<PolishExchange> &ex,
                                                                                   const ClaudeTurn &turn)
{
    const auto now = [](const Outcome &outcome) { return std::pair(outcome, QtFuture::makeReadyFuture()); };
    if (turn.cutOff)
        m_passCutOff.insert(ex->pageID, true);
    takePolish(ex, ex->splitter->takeObjects(turn.text));
    // A section accepted while the answer streamed is in the stored copy, which the answer is merged over.
    if (std::optional<PolishedLayer> stored = m_files.loadPolished(ex->pageID))
        ex->previous = std::move(stored);
    const StreamState<PolishedLayer> &state = ex->state;
    if (ex->full && state.received == 0) {
        setPolished(ex->pageID, ex->previous);
        if (state.promptOnly > 0) {
            clearPolished(ex->pageID);
            return now(QStringLiteral("This note is too short to clean up yet."));
        }
        return now(QStringLiteral("The clean version couldn't be read."));
    }
    if (!ex->full && state.received == 0 && !state.removed) {
        setPolished(ex->pageID, ex->previous);
        return now(std::nullopt);
    }
    PolishedLayer layer = mergedLayer(ex->previous, state.value, true, ex->pageID, ex->seen);
    bool covered = true;
    if (!ex->full) {
        for (const PageSections::Change &change : PageSections::changes(ex->sentBody, ex->body).changed) {
            const bool answered = change.heading.trimmed().isEmpty() ? !state.headings.isEmpty()
                                                                     : PassText::namedAt(state.headings, change.heading) >= 0;
            covered = covered && answered;
        }
    }
    layer.basisHash = !turn.cutOff && covered ? DeepIndexer::hash(ex->body)
                                              : (ex->previous ? ex->previous->basisHash : QString());
    setPolished(ex->pageID, layer);
    QFuture<void> written = savePolishedFiles(ex->pageID, layer);
    ClaudeTiming::process().log([&]() -> QString {
        return QStringLiteral("clean-up complete: ") + QString::number(msSince(ex->passStart, m_clock.now())) +
               QStringLiteral(" ms from trigger, ") + QString::number(state.received) + QStringLiteral(" sections");
    });
    return {std::nullopt, written};
}

// ---- Advice ----

struct ProactiveEngine::AdviceExchange {
    QString pageID;
    PageInfo info;
    bool full = true;
    QDateTime passStart;
    std::optional<NoteMode> type;
    std::optional<PageAdvice> previous;
    PageAdvice starting;
    StreamState<PageAdvice> state;
    std::shared_ptr<JSONObjectStream> splitter;
    QSet<QString> seen;
    // A page of at most two words says too little for a read of it.
    bool tooFewWords = false;
    // As the clean-up's.
    bool ended = false;
};

QFuture<ProactiveEngine::Outcome> ProactiveEngine::streamAdvice(const std::shared_ptr<Run> &run)
{
    auto ex = std::make_shared<AdviceExchange>();
    ex->pageID = run->pageID;
    ex->info = run->info;
    ex->full = run->adviceFull;
    ex->passStart = run->passStart;
    ex->type = run->chosen ? std::nullopt : run->type;
    ex->previous = loadAdvice(run->pageID);
    ex->tooFewWords = run->pageWords.size() <= 2;
    ex->starting = PageAdvice::fresh(m_clock.now());
    ex->starting.read = run->stepwise ? run->read : std::nullopt;
    ex->starting.model = run->adviceModel;
    ex->state.value = ex->starting;
    ex->splitter = std::make_shared<JSONObjectStream>(
        JSONObjectStream::Unwrap{{QStringLiteral("points"), QStringLiteral("point")},
                                 {QStringLiteral("elements"), QStringLiteral("element")},
                                 {QStringLiteral("checklist"), QStringLiteral("checklist")},
                                 {QStringLiteral("entities"), QStringLiteral("entity")}},
        QSet<QString>{QStringLiteral("read")});

    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> future = promise->future();

    AIRequest request;
    request.prompt = run->adviceMessage;
    request.model = run->adviceModel;
    request.systemPrompt = PassPrompts::adviceSystemPrompt();
    request.proactive = true;
    request.profile = SessionProfile::pass;
    request.schema = PassSchema::advice();
    request.owner = run->pageID;
    request.validate = [](const QString &reply) { return PassText::adviceProblem(reply); };
    request.validateOffThread = true;
    request.onRepair = [this, ex] {
        ex->splitter->reset();
        ex->state.value = ex->starting;
        ex->state.received = 0;
        ex->seen.clear();
        setAdvice(ex->pageID, ex->previous);
    };
    request.onDelta = [this, ex, lifeline = OffThread::Lifeline(this)](const QString &piece) {
        ex->splitter->append(piece);
        lifeline.post([this, ex] {
            if (!ex->ended)
                takeAdvice(ex, ex->splitter->takeObjects());
        });
    };
    MainThreadOutcome::onOwnerThread(this, m_claude.run(request), [this, ex, promise](std::optional<ClaudeTurn> turn,
                                                                           std::exception_ptr error) {
        ex->ended = true;
        Outcome outcome;
        if (turn) {
            auto [finished, written] = finishAdvice(ex, *turn);
            written.then([promise, finished] {
                promise->addResult(finished);
                promise->finish();
            });
            return;
        } else {
            setAdvice(ex->pageID, ex->previous);
            outcome = failureSentence(error);
        }
        promise->addResult(outcome);
        promise->finish();
    });
    return future;
}

Connection ProactiveEngine::linked(const Connection &connection) const
{
    if (!connection.pageTitle)
        return connection;
    Connection out = connection;
    out.pageID.reset();
    for (const PageInfo &page : m_model.library().snapshot().allPages()) {
        if (page.title.compare(*connection.pageTitle, Qt::CaseInsensitive) == 0) {
            out.pageID = page.id;
            break;
        }
    }
    return out;
}

namespace {

// Ticks the user made stay on the items with the same text; a task of the page is ticked by its own box.
void carryTicks(const QList<ActionItem> &from, QList<ActionItem> &to)
{
    for (ActionItem &item : to) {
        if (item.onPage)
            continue;
        for (const ActionItem &old : from) {
            if (old.done && old.text == item.text)
                item.done = true;
        }
    }
}

} // namespace

PageAdvice ProactiveEngine::mergedAdvice(const std::optional<PageAdvice> &previous, const PageAdvice &streamed,
                                         bool final, const QString &pageID, QSet<QString> &seen, bool tooFewWords)
{
    const PageAdvice base = previous.value_or(PageAdvice::fresh(m_clock.now()));
    PageAdvice out = streamed;
    if (!final) {
        out.ask = base.ask ? base.ask : streamed.ask;
        out.elements = base.elements ? base.elements : streamed.elements;
        // A structured answer names the note type among its last members; until the answer is finished the
        // page keeps the type it had rather than showing "General" for a moment.
        if (streamed.mode == NoteMode::general)
            out.mode = base.mode;
        out.read = streamed.read ? streamed.read : base.read;
    }
    if (tooFewWords)
        out.read.reset();
    // While the answer streams, what it has not reached yet stays where it was; each new or changed item
    // lights once per exchange.
    const auto changed = [&](const QString &tag) {
        return [this, &seen, &pageID, tag](const QString &key) { stamp(AdviceMerging::marker(pageID, tag, key), seen); };
    };
    out.checklist = AdviceMerging::merge(base.checklist, streamed.checklist, [](const ChecklistItem &i) { return i.item; },
                                         final, changed(QStringLiteral("check")));
    out.gaps = AdviceMerging::merge(base.gaps, streamed.gaps, [](const Gap &i) { return i.text; }, final,
                                    changed(QStringLiteral("gap")));
    out.actionItems = AdviceMerging::merge(base.actionItems, streamed.actionItems,
                                           [](const ActionItem &i) { return i.text; }, final,
                                           changed(QStringLiteral("action")));
    QList<AdviceItem> flow = AdviceMerging::merge(base.flow.value_or(QList<AdviceItem>()),
                                                  streamed.flow.value_or(QList<AdviceItem>()),
                                                  [](const AdviceItem &i) { return i.id(); }, final, changed(QString()));
    // Questions go to the next call once the answer is finished; shown among the points until then they
    // would jump away.
    if (!final)
        flow.removeIf([](const AdviceItem &item) { return AdviceMerging::questionLike(item); });
    out.flow = flow;
    return out;
}

void ProactiveEngine::takeAdvice(const std::shared_ptr<AdviceExchange> &ex, const QStringList &objects)
{
    StreamState<PageAdvice> &state = ex->state;
    bool took = false;
    for (const QString &object : objects) {
        if (!AdviceLines::add(object, state.value, [this](const Connection &c) { return linked(c); }))
            continue;
        took = true;
        const bool rest = object.contains(QLatin1String("\"_streamed\":true"));
        if (state.received == 0) {
            if (!rest)
                ClaudeTiming::process().log([&]() -> QString {
                    return QStringLiteral("first advice on screen: ") +
                           QString::number(msSince(ex->passStart, m_clock.now())) + QStringLiteral(" ms from trigger");
                });
            state.received = 1;
        } else if (!rest) {
            ++state.received;
        }
    }
    if (!took)
        return;
    if (ex->previous)
        carryTicks(ex->previous->actionItems, state.value.actionItems);
    setAdvice(ex->pageID, mergedAdvice(ex->previous, state.value, false, ex->pageID, ex->seen, ex->tooFewWords));
    if (m_phase)
        setPhase(QStringLiteral("Advice updating (") + QString::number(state.received) + QStringLiteral(")…"));
}

std::pair<ProactiveEngine::Outcome, QFuture<void>> ProactiveEngine::finishAdvice(const std::shared_ptr<AdviceExchange> &ex,
                                                                                   const ClaudeTurn &turn)
{
    if (turn.cutOff)
        m_passCutOff.insert(ex->pageID, true);
    takeAdvice(ex, ex->splitter->takeObjects(turn.text));
    StreamState<PageAdvice> &state = ex->state;
    if (state.received < 1) {
        setAdvice(ex->pageID, ex->previous);
        const QString unread = m_claude.statusName().value_or(QStringLiteral("Velt")) + QStringLiteral("'s advice couldn't be read.");
        return {unread, QtFuture::makeReadyFuture()};
    }
    const QString file = currentFile(ex->pageID).value_or(ex->info.url);
    // The AI saw only the changes: people and companies it named before stay while the page still does.
    const std::optional<QList<LinkEntity>> named =
        !ex->full && ex->previous ? std::optional(ex->previous->entities.value_or(QList<LinkEntity>())) : std::nullopt;
    const PageEntities entitiesOf = m_neighbours.typedPeople ? m_neighbours.typedPeople(ex->pageID) : PageEntities();
    // The page is read again and the rules read it whole with every finding against it: on a long page that is
    // more than a frame, so they run on the pool over copies.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    OffThread::run(
        this,
        [finish = m_results.finish, entitiesOf, named, value = state.value, context = m_contexts.value(ex->pageID),
         root = m_model.library().store().root(), file, notebook = notebookMode(ex->pageID), type = ex->type]() mutable {
            const std::optional<PageDocument> doc = readPage(root, file);
            std::optional<NoteMode> mode;
            if (doc)
                mode = PassPrompts::pageNoteMode(doc->mode());
            if (!mode && doc)
                mode = notebook;
            if (!mode)
                mode = type;
            if (mode)
                value.mode = *mode;
            const QString body = doc ? doc->body : QString();
            if (named) {
                QList<LinkEntity> kept;
                for (const LinkEntity &entity : *named) {
                    for (const std::optional<QString> &text : {entity.quote, entity.name, entity.company}) {
                        if (text && !text->isEmpty() && body.contains(*text)) {
                            kept.append(entity);
                            break;
                        }
                    }
                }
                for (const LinkEntity &entity : value.entities.value_or(QList<LinkEntity>())) {
                    if (std::none_of(kept.cbegin(), kept.cend(), [&](const LinkEntity &k) { return k.key() == entity.key(); }))
                        kept.append(entity);
                }
                if (!kept.isEmpty() || value.entities)
                    value.entities = kept;
            }
            // The typed people are added here too: that reads every line of the page.
            if (entitiesOf)
                value.entities = entitiesOf(value.entities, body);
            if (!finish)
                return value;
            try {
                return finish(value, context);
            } catch (const std::exception &failed) {
                qCWarning(lcAI) << "The advice is kept as the AI gave it; its finishing rules failed:" << failed.what();
                return value;
            }
        },
        [this, ex, promise](PageAdvice finished) {
            adviceFinished(ex, finished).then([promise] { promise->finish(); });
        })
        .onCanceled([promise] { promise->finish(); });
    return {std::nullopt, promise->future()};
}

QFuture<void> ProactiveEngine::adviceFinished(const std::shared_ptr<AdviceExchange> &ex, PageAdvice value)
{
    const StreamState<PageAdvice> &state = ex->state;
    // An action item ticked while the answer streamed or was finished is in the stored copy.
    if (std::optional<PageAdvice> stored = m_files.loadAdvice(ex->pageID))
        ex->previous = std::move(stored);
    if (ex->previous)
        carryTicks(ex->previous->actionItems, value.actionItems);
    setAdvice(ex->pageID, mergedAdvice(ex->previous, value, true, ex->pageID, ex->seen, ex->tooFewWords));
    QFuture<void> written = saveAdviceFile(ex->pageID, value);
    if (m_results.writeActionItems)
        m_results.writeActionItems(ex->pageID, value.actionItems);
    if (m_neighbours.refreshLinks)
        m_neighbours.refreshLinks(ex->pageID, value.entities.value_or(QList<LinkEntity>()));
    ClaudeTiming::process().log([&]() -> QString {
        return QStringLiteral("advice complete: ") + QString::number(msSince(ex->passStart, m_clock.now())) +
               QStringLiteral(" ms from trigger, ") + QString::number(state.received) + QStringLiteral(" items");
    });
    return written;
}
