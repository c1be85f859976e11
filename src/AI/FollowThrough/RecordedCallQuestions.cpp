/*
 * Keeps the suggested questions for a page's call, drawn by Claude from the call's transcript and
 * the page's note, in memory and in a side file. A refresh begins in `tick`, as the recorder
 * passes on spoken lines, or in a direct `refreshNow`; it goes on through `read` and `ask` to
 * `answered` or `failed`, and closes in `end`. One shared `Run` carries its data along. Reading,
 * parsing and writing happen off the window's thread, while the maps, notices and back-off change
 * in continuations on this object. `m_refreshing` admits one refresh per page, whereas
 * `m_backoffUntil` holds back every page at once. `recordingStarted` has to precede a recording's
 * first `tick`, since it clears the earlier call's questions and the refresh rule.
 */
#include "AI/FollowThrough/RecordedCallQuestions.h"

#include "AI/AILog.h"
#include "AI/Backends/ClaudeTiming.h"
#include "AI/FollowThrough/CallQuestionPrompt.h"
#include "AI/FollowThrough/RecorderFacts.h"
#include "AI/Panel/AdviceRowRules.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Recording/RecordingController.h"
#include "AI/Service/ClaudeService.h"
#include "Advice/AdviceFiles.h"
#include "Advice/AdviceJson.h"
#include "App/Core/FriendlyError.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Platform/Error.h"
#include "Platform/FileOps.h"
#include "Platform/Graphemes.h"
#include "Platform/OffThread.h"
#include "Storage/JsonSideFile.h"
#include "Storage/LibraryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

// The side file in the page's own ".assets" folder, when nothing on the way leads out of the library.
std::optional<QString> sideFile(const QString &pageURL, const QString &root)
{
    // Worked out again at each load and write, not kept, because the folder on disk may have
    // changed in between.
    return AdviceFiles::sideFileWithin(pageURL, RecordedCallQuestions::fileName(), root);
}

} // namespace

// What one refresh carries from step to step. The continuations share it by pointer, so it lives
// until the last of them is done, even if the user has moved to another page.
struct RecordedCallQuestions::Run {
    QString pageID;
    // A manual run goes ahead with proactivity off and tells the user why it gave nothing; an
    // automatic one mostly ends without a word, except for the slow-down notice.
    bool manual = false;
    QString url;
    QString title;
    // The open page's text as its editor last told it, typing included; none for a page not open, which is read.
    std::optional<QString> openBody;
    QString body;
    QString transcript;
    // True when the transcript came from the recorder during the call, false when it was taken
    // from the page's own text.
    bool live = false;
    // What the prompt carries, made beside the page's reading: the note without its transcript, and the
    // transcript's tail.
    QString note;
    QString tail;
};

QString RecordedCallQuestions::fileName() { return QStringLiteral(".call-questions.json"); }

// The keys here are the ones `read` looks up, so a change to either has to be made in both.
JsonValue RecordedCallQuestions::Saved::toJson() const
{
    return JsonValue::Object{{QStringLiteral("questions"), AdviceJson::records(questions)},
                             {QStringLiteral("updated"), updated}};
}

// All or nothing: a missing stamp, questions that are no array or a single unreadable item make
// the whole file read as none. With three items of which the second is bad, the first is not kept
// either.
std::optional<RecordedCallQuestions::Saved> RecordedCallQuestions::Saved::read(const QByteArray &json)
{
    // Takes whole seconds in UTC only: a time of 09:30:00Z passes, 09:30:00.250Z does not.
    // `answered` cuts its stamp to the second to fit this.
    static const QRegularExpression wholeSeconds(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
    const std::optional<QJsonObject> object = AdviceJson::parseObject(json);
    if (!object)
        return std::nullopt;
    const std::optional<QString> updated = AdviceJson::stringIfAny(*object, QLatin1StringView("updated"));
    const QJsonValue questions = object->value(QStringLiteral("questions"));
    if (!updated || !wholeSeconds.match(*updated).hasMatch() || !questions.isArray())
        return std::nullopt;
    Saved saved;
    saved.updated = QDateTime::fromString(*updated, Qt::ISODate);
    // The pattern checks digits, not the calendar: a month of 13 matches it and is turned away
    // here.
    if (!saved.updated.isValid())
        return std::nullopt;
    for (const QJsonValue &value : questions.toArray()) {
        std::optional<AdviceItem> item = AdviceItem::fromJson(value);
        if (!item)
            return std::nullopt;
        saved.questions << *item;
    }
    return saved;
}

RecordedCallQuestions::RecordedCallQuestions(Peers peers, QObject *parent)
    : CallQuestions(parent), m_model(peers.model), m_claude(peers.claude), m_engine(peers.engine),
      m_recorder(peers.recorder)
{
    // One thread keeps the file work in the order it was queued. With more, the deletion from
    // `recordingStarted` could land after a later save and remove the new questions.
    m_files.setMaxThreadCount(1);
    // Whether a page waits for its first questions follows the recorder's phase and page.
    m_recorder.onChanged(this, [this] { Q_EMIT changed(); });
}

RecordedCallQuestions::~RecordedCallQuestions() { settleFiles(); }

RecordedCallQuestions *RecordedCallQuestions::build(Peers peers, RecordingController &recorder, QObject *parent)
{
    // The recorder's callbacks hold this object as a plain pointer, so it has to outlive their
    // use.
    auto *calls = new RecordedCallQuestions(peers, parent);
    recorder.setCallTicking({calls->tickEvery(),
                             [calls](const QString &pageID, double seconds, const QVector<SpokenLine> &lines) {
                                 calls->tick(pageID, seconds, lines);
                             },
                             [calls](const QString &pageID) { calls->recordingStarted(pageID); }});
    return calls;
}

std::optional<QString> RecordedCallQuestions::pageURL(const QString &pageID) const
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    if (page == snapshot.pagesByID.constEnd())
        return std::nullopt;
    return page->url;
}

// Reads the disk at most once per page: what was found goes into `m_saved`, and a miss into
// `m_none`, so asking again costs no file access. Later changes to either must go through these
// two, as the file is not looked at again.
std::optional<RecordedCallQuestions::Saved> RecordedCallQuestions::load(const QString &pageID) const
{
    if (const auto it = m_saved.constFind(pageID); it != m_saved.constEnd())
        return *it;
    if (m_none.contains(pageID))
        return std::nullopt;
    // A page that is not in the library is not remembered as having none, so it is looked up
    // afresh if it appears later.
    const std::optional<QString> url = pageURL(pageID);
    if (!url)
        return std::nullopt;
    std::optional<Saved> saved;
    if (const std::optional<QString> file = sideFile(*url, m_model.library().store().root())) {
        QFile in(*file);
        // The size is checked before opening, so an oversized file is never pulled into memory; it
        // then counts as no questions, as does a file that will not open.
        if (in.size() <= largestFile && in.open(QIODevice::ReadOnly))
            saved = Saved::read(in.readAll());
    }
    if (saved)
        m_saved.insert(pageID, *saved);
    else
        m_none.insert(pageID);
    return saved;
}

// Three answers: the saved questions, an empty list while this page is being recorded and has none
// yet, and nothing at all for any other page.
std::optional<QList<AdviceItem>> RecordedCallQuestions::questions(const QString &pageID) const
{
    if (const std::optional<Saved> saved = load(pageID))
        return saved->questions;
    if (m_recorder.phase() == RecorderFacts::Phase::recording && m_recorder.pageID() == pageID)
        return QList<AdviceItem>();
    return std::nullopt;
}

std::optional<QString> RecordedCallQuestions::notice(const QString &pageID) const
{
    const auto it = m_notice.constFind(pageID);
    return it == m_notice.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

std::optional<QString> RecordedCallQuestions::transcriptProblem() const { return m_recorder.transcriptProblem(); }

void RecordedCallQuestions::add(const QString &line, const QString &pageID) { (void)m_recorder.add(line, pageID); }

// Gives the reason when the rule called for a refresh and no back-off stood in the way.
// `refreshNow` may still turn that refresh down, for a private page for instance, and the reason
// is returned all the same.
std::optional<QuestionRefreshRule::Reason> RecordedCallQuestions::tick(const QString &pageID, double seconds,
                                                                       const QVector<SpokenLine> &lines)
{
    if (m_refreshing.contains(pageID))
        return std::nullopt;
    const std::optional<QuestionRefreshRule::Reason> reason = m_rule.decide(seconds, lines);
    // The back-off is tested before `started`, so a refresh held back here does not count as the
    // rule's last one and can come due at a later tick.
    if (!reason || (m_backoffUntil && m_model.clock().now() < *m_backoffUntil))
        return std::nullopt;
    // Recorded before the refresh runs: one that is then skipped still spaces the next.
    m_rule.started(seconds, lines);
    (void)refreshNow(pageID, false);
    return reason;
}

void RecordedCallQuestions::recordingStarted(const QString &pageID)
{
    const bool had = m_saved.remove(pageID) > 0;
    // Marked as having none before the file is deleted: the deletion is only queued, and a `load`
    // in the meantime would otherwise bring the last call's questions back from disk.
    m_none.insert(pageID);
    m_recorded.insert(pageID);
    m_rule = QuestionRefreshRule();
    if (m_notice.remove(pageID) > 0 || had)
        Q_EMIT changed();
    // No value means delete the side file.
    write(pageID, std::nullopt);
}

void RecordedCallQuestions::setNotice(const QString &pageID, const std::optional<QString> &sentence)
{
    // Announces real changes only, so setting the same sentence on every tick does not redraw
    // anything.
    if (notice(pageID) == sentence)
        return;
    if (sentence)
        m_notice.insert(pageID, *sentence);
    else
        m_notice.remove(pageID);
    Q_EMIT changed();
}

void RecordedCallQuestions::setRefreshing(const QString &pageID, bool on)
{
    if (m_refreshing.contains(pageID) == on)
        return;
    if (on)
        m_refreshing.insert(pageID);
    else
        m_refreshing.remove(pageID);
    Q_EMIT changed();
}

// Turns away a page that is gone, private or already refreshing without a notice, then checks the
// limits, and only then starts work. The returned future finishes when the run has ended, or at
// once when nothing was started.
QFuture<void> RecordedCallQuestions::refreshNow(const QString &pageID, bool manual)
{
    const std::optional<QString> url = pageURL(pageID);
    if (!url || m_refreshing.contains(pageID) || m_claude.isPrivate(pageID))
        return QtFuture::makeReadyFuture();
    if (!manual && m_engine.proactivity(pageID) == Proactivity::off)
        return QtFuture::makeReadyFuture();
    const QDateTime now = m_model.clock().now();
    // Once the time is reached the refresh goes on: with a back-off until 10:01:00, a call at
    // 10:00:59 gets the notice and one at 10:01:00 passes.
    if (m_backoffUntil && now < *m_backoffUntil) {
        setNotice(pageID, CallQuestionPrompt::slowDown(m_backoffUntil, now));
        return QtFuture::makeReadyFuture();
    }
    if (m_claude.isBlocked()) {
        // Kept so that the following ticks stop at their own check. It may be none when Claude
        // gives no end time, and then the next call asks `isBlocked` again.
        m_backoffUntil = m_claude.blockedUntil();
        setNotice(pageID, CallQuestionPrompt::slowDown(m_backoffUntil, now));
        return QtFuture::makeReadyFuture();
    }
    // Set before any waiting starts, so a second call during the flush or the read is turned away.
    // From here on the run has to finish through `end`, or the page would stay marked and refuse
    // further refreshes.
    setRefreshing(pageID, true);
    auto run = std::make_shared<Run>();
    run->pageID = pageID;
    run->manual = manual;
    run->url = *url;
    run->title = m_model.library().snapshot().pagesByID.value(pageID).title;
    EditorSession &editor = m_model.editor();
    QFuture<void> flushed = QtFuture::makeReadyFuture();
    // The questions only read the page: the open page's typing is taken as the session holds it, and left to
    // the editor's own save, as writing it here would hold the window while the disk syncs.
    if (editor.openPage() && editor.openPage()->id == pageID)
        flushed = editor.flushEditor(editorFlushLimit).then(this, [&editor, run] {
            // Checked again because the user may have opened another page during the flush, whose
            // text must not be taken for this one. `openBody` then stays none and the page is read
            // from disk.
            if (editor.openPage() && editor.openPage()->id == run->pageID)
                run->openBody = editor.openPage()->doc.body;
        });
    return flushed.then(this, [this, run] { return read(run); }).unwrap();
}

// Gathers the transcript and note on the pool, then decides back on this object whether there is
// something to ask about and whether Claude is ready.
QFuture<void> RecordedCallQuestions::read(const std::shared_ptr<Run> &run)
{
    LibraryStore *store = &m_model.library().store();
    // The lines heard so far, as the page is about to be read; the transcript they make grows with the call,
    // and joining and cutting it, like reading the page, is work for the pool.
    std::optional<QVector<SpokenLine>> heard;
    if (m_recorder.phase() == RecorderFacts::Phase::recording && m_recorder.pageID() == run->pageID)
        heard = m_recorder.spokenLines();
    // Taken now, as `heard` is moved into the worker below.
    const bool live = heard.has_value();
    struct Read {
        QString body, transcript, note, tail;
    };
    // The worker gets copies of the address and text and fills its own `Read`, so the shared run
    // is touched only by the continuation on this object.
    return OffThread::run(
               this,
               [store, url = run->url, openBody = run->openBody, heard = std::move(heard)] {
                   Read read;
                   try {
                       // When reading fails the body stays empty and the run goes on: during a
                       // call the transcript comes from the recorder, so questions can still be
                       // made.
                       read.body = openBody ? *openBody : store->readPage(url).body;
                   } catch (const VeltError &error) {
                       qCWarning(lcAI).noquote() << "A page's call questions go on without its text:" << error.sentence()
                                                 << error.details();
                   }
                   read.transcript = heard ? RecordingController::lines(*heard)
                                           : CallQuestionPrompt::transcriptSections(read.body);
                   read.note = CallQuestionPrompt::withoutTranscript(read.body);
                   read.tail = Graphemes::last(read.transcript, CallQuestionPrompt::transcriptTail);
                   return read;
               },
               [this, run, live](Read read) {
                   run->body = std::move(read.body);
                   run->transcript = std::move(read.transcript);
                   run->note = std::move(read.note);
                   run->tail = std::move(read.tail);
                   run->live = live;
                   // Without spoken words there is nothing to ask about, so no request is spent.
                   if (run->transcript.trimmed().isEmpty()) {
                       if (run->manual)
                           setNotice(run->pageID, CallQuestionPrompt::nothingSaidSentence());
                       end(run);
                       return QtFuture::makeReadyFuture();
                   }
                   if (std::holds_alternative<ClaudeCLI::Ready>(m_claude.status()))
                       return ask(run);
                   // The known status may be out of date, so it is checked once more before giving
                   // up; there is no further retry.
                   return m_claude.checkStatusNow()
                       .then(this,
                             [this, run] {
                                 if (std::holds_alternative<ClaudeCLI::Ready>(m_claude.status()))
                                     return ask(run);
                                 if (run->manual)
                                     setNotice(run->pageID, CallQuestionPrompt::notConnectedSentence());
                                 end(run);
                                 return QtFuture::makeReadyFuture();
                             })
                       .unwrap();
               })
        .unwrap();
}

QFuture<void> RecordedCallQuestions::ask(const std::shared_ptr<Run> &run)
{
    // The notebook may have turned never-send while the editor flushed or the status was checked.
    if (m_claude.isPrivate(run->pageID)) {
        end(run);
        return QtFuture::makeReadyFuture();
    }
    // The texts now on screen go into the prompt, as the request starts without an earlier
    // conversation to remember them.
    QStringList current;
    if (const std::optional<Saved> saved = load(run->pageID))
        for (const AdviceItem &item : saved->questions)
            current << item.text;
    AIRequest request;
    request.prompt = CallQuestionPrompt::prompt(run->title, run->note, run->tail, current);
    request.model = m_claude.modelInEffect(AITier::fast);
    request.systemPrompt = CallQuestionPrompt::systemPrompt();
    request.proactive = true;
    request.quietLimits = true;
    request.profile = SessionProfile::pass;
    request.schema = CallQuestionPrompt::schema();
    // Partial text is ignored; only the finished reply is parsed.
    request.onDelta = [](const QString &) {};
    // A fresh conversation every time: the questions on screen travel in the prompt instead.
    m_claude.forgetSession(request.model, request.systemPrompt, request.profile, request.schema);
    // The continuation takes the future itself, not its value, so an error from the request is
    // rethrown by `result()` inside the `try` and reaches `failed`, which ends the run.
    return m_claude.run(std::move(request))
        .then(this,
              [this, run](QFuture<ClaudeTurn> done) {
                  QString reply;
                  try {
                      reply = done.result().text;
                  } catch (const VeltError &error) {
                      failed(run, &error, error);
                      return QtFuture::makeReadyFuture();
                  } catch (const std::exception &error) {
                      failed(run, nullptr, error);
                      return QtFuture::makeReadyFuture();
                  }
                  // A huge reply is read off the window's thread.
                  return OffThread::run(
                      this, [reply] { return std::make_pair(CallQuestionPrompt::parse(reply), reply); },
                      [this, run](std::pair<QList<AdviceItem>, QString> parsed) {
                          // Logs the reply's length, the number of usable questions and at most
                          // its first 700 characters on one line, which shows whether an empty
                          // result came from the reply or from the parsing.
                          ClaudeTiming::process().log([&]() -> QString {
                              return QStringLiteral("[call questions] reply ") + QString::number(parsed.second.size())
                                     + QStringLiteral(" chars, ") + QString::number(parsed.first.size())
                                     + QStringLiteral(" usable questions: ")
                                     + QString(parsed.second).replace(u'\n', u' ').left(700);
                          });
                          answered(run, parsed.first);
                      });
              })
        .unwrap();
}

// `ours` is null for errors that are not a `VeltError`; the cast then gives null too, and the
// error is treated as an ordinary one, not a limit.
void RecordedCallQuestions::failed(const std::shared_ptr<Run> &run, const VeltError *ours, const std::exception &error)
{
    const auto *failure = dynamic_cast<const ClaudeFailureError *>(ours);
    const bool limit = failure
                       && (std::holds_alternative<ClaudeFailure::UsageLimit>(failure->failure().value)
                           || std::holds_alternative<ClaudeFailure::RateLimited>(failure->failure().value)
                           || std::holds_alternative<ClaudeFailure::Unavailable>(failure->failure().value));
    if (limit) {
        const QDateTime now = m_model.clock().now();
        // Without a known end the wait is a minute: a failure at 10:00:00 holds back every page
        // until 10:01:00. The notice is shown for automatic runs as well, since it explains why
        // the questions have stopped changing.
        m_backoffUntil = m_claude.blockedUntil().value_or(now.addSecs(60));
        setNotice(run->pageID, CallQuestionPrompt::slowDown(m_backoffUntil, now));
    } else if (run->manual) {
        setNotice(run->pageID, FriendlyError::message(error));
    } else {
        qCInfo(lcAI).noquote() << "A call's questions were not refreshed:" << error.what();
    }
    end(run);
}

// Merges the new questions into those held, marks the added ones for highlighting and saves. An
// empty answer leaves the held questions and their file as they are.
void RecordedCallQuestions::answered(const std::shared_ptr<Run> &run, const QList<AdviceItem> &fresh)
{
    // Loaded again, not carried over from `ask`, because the questions may have changed while
    // Claude was answering.
    const std::optional<Saved> before = load(run->pageID);
    if (fresh.isEmpty()) {
        // A live page still without questions forgets its last refresh, so that an answer too
        // early in the call does not space out the next try. A page that already has some keeps
        // the normal spacing.
        if (run->live && !before)
            m_rule.lastRefresh.reset();
        end(run);
        return;
    }
    const QList<AdviceItem> current = before ? before->questions : QList<AdviceItem>();
    QSet<QString> oldTexts;
    for (const AdviceItem &item : current)
        oldTexts.insert(item.text);
    const QDateTime now = m_model.clock().now();
    // Cut to whole seconds so the copy in memory carries the same stamp the file can hold:
    // 10:00:05.730 becomes 10:00:05.
    Saved saved{CallQuestionPrompt::merge(current, fresh), QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC)};
    m_saved.insert(run->pageID, saved);
    // A page must not be in both maps; `load` looks in `m_saved` first, but the old miss would be
    // wrong once that entry is removed.
    m_none.remove(run->pageID);
    m_backoffUntil.reset();
    // Removed directly, not through `setNotice`, so the one `changed` below announces the notice
    // and the questions together.
    m_notice.remove(run->pageID);
    // Compared by text: if A and B were held and the merge gives B and C, only C is marked.
    for (const AdviceItem &item : saved.questions)
        if (!oldTexts.contains(item.text))
            m_engine.markFresh(AdviceRowRules::highlightKey(run->pageID, item));
    write(run->pageID, saved);
    Q_EMIT changed();
    end(run);
}

void RecordedCallQuestions::end(const std::shared_ptr<Run> &run) { setRefreshing(run->pageID, false); }

// Saves the questions, or deletes the file when given none. Address, root and value are taken here
// and handed over by copy, so the worker does not reach into the model. A failure is only logged,
// and the questions in memory stay in use.
void RecordedCallQuestions::write(const QString &pageID, const std::optional<Saved> &saved)
{
    const std::optional<QString> url = pageURL(pageID);
    if (!url)
        return;
    std::optional<JsonValue> value;
    if (saved)
        value = saved->toJson();
    OffThread::run(
        this,
        [url = *url, root = m_model.library().store().root(), value = std::move(value),
         record = m_model.library().offThreadWriteRecorder()] {
            const std::optional<QString> file = sideFile(url, root);
            if (!file) {
                qCWarning(lcAI) << "A page's call questions stay in memory: its attachment folder leads elsewhere.";
                return;
            }
            try {
                // A file that does not exist is already what a deletion wants, so only a failed
                // removal is logged.
                if (value)
                    JsonSideFile::save(*value, *file);
                else if (QFileInfo::exists(*file) && !QFile::remove(*file))
                    qCWarning(lcAI) << "A page's earlier call questions could not be deleted.";
            } catch (const VeltError &error) {
                qCWarning(lcAI).noquote() << "A page's call questions were not saved:" << error.sentence()
                                          << error.details();
            } catch (const std::exception &error) {
                qCWarning(lcAI).noquote() << "A page's call questions were not saved:" << error.what();
            }
            // Reported after a failed save too, as the attempt may already have touched the disk;
            // the folder is named as well because saving can create or change it.
            record(*file);
            record(AdviceFiles::attachmentFolder(url));
        },
        [] {}, m_files);
}
