/*
 * Drafts a follow-up email from a page's notes and hands it to the mail program. `draft` has the
 * editor's typing saved, reads the page off the main thread and passes the attempt to `ask`, which
 * gathers the facts, builds the prompt and runs the request. The reply is checked by `problem`,
 * taken apart by `parse` and stored through `setDraft`, whose signal the sheet follows.
 * `openInMail` turns a draft into a mailto link, and `handOverEnded` clears the draft once a
 * program took it. State, draft and hand-over each change through one setter that signals real
 * changes.
 */
#include "AI/FollowThrough/FollowUpDrafter.h"

#include "AI/AILog.h"
#include "AI/Backends/BuiltInAI.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/Meetings/CalendarController.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/MainThreadOutcome.h"
#include "Advice/AdviceRules.h"
#include "Advice/NoteMode.h"
#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/FriendlyError.h"
#include "App/Core/SheetHost.h"
#include "App/Core/ValueSheet.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Calendar/DateDetection.h"
#include "Platform/Error.h"
#include "Platform/Graphemes.h"
#include "Platform/OffThread.h"
#include "Platform/ProgramHandOver.h"
#include "Storage/LibraryStore.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>

using namespace std::chrono_literals;

namespace {

const QString kFollowUpSheet = QStringLiteral("followUp");
// The editor hands over typing it still holds; a silent editor holds the draft back at most this long.
constexpr auto kDraftFlush = 2000ms;

QString trimmedOfSpacesAndTabs(QStringView text)
{
    // Line breaks are not in the set, so unlike QString::trimmed this leaves them in place.
    static const QRegularExpression ends(QStringLiteral("^[ \t]+|[ \t]+$"));
    return text.toString().remove(ends);
}

// For attribute values in `prompt`, which stand between double quotes.
QString withoutDoubleQuotes(QString text) { return text.replace(u'"', u'\''); }

// "yyyy-MM-dd" in the machine's zone, whatever the user's language.
QString day(const QDateTime &date) { return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd")); }

void appendEncoded(QString &out, uint codePoint)
{
    // One escape for each UTF-8 byte, so "ü" becomes %C3%BC. The cast to uchar keeps bytes above
    // 0x7F from turning negative, and the padding gives a tab as %09 rather than %9.
    for (const char byte : QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1).toUtf8())
        out += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
}

// Letters, marks and digits of any script stay as they are, as do the characters an address is made of.
QString encodedAddress(const QString &address)
{
    QString out;
    // Walks code points rather than UTF-16 units, so a letter stored as a surrogate pair is judged
    // whole.
    for (const uint codePoint : address.toUcs4()) {
        // The test for 0x80 must come before the cast to char16_t, which could otherwise fold a
        // high code point onto one of the ASCII characters in the list.
        if (QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint)
            || (codePoint < 0x80 && QStringView(u"@.-_+").contains(QChar(char16_t(codePoint)))))
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
        else
            appendEncoded(out, codePoint);
    }
    return out;
}

// A URL query's characters, less those that end or split it ("&", "=", "+", "?", "#", ",").
QString encodedQuery(const QString &text)
{
    // Letters, digits and "-._~" are kept by Qt itself, the listed characters are added to them,
    // and the rest is escaped: "R&D: 50% + tax" becomes "R%26D:%2050%25%20%2B%20tax".
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(QByteArrayLiteral("!$'()*;:@/")));
}

QString actionItemLine(const ActionItem &item)
{
    QString line = QStringLiteral("- ");
    // A field that comes back as none is left out together with its dash or brackets: "- Ana —
    // Send the quote (Friday)" shrinks to "- Send the quote".
    if (const std::optional<QString> owner = AdviceRules::field(item.owner))
        line += *owner + QStringLiteral(" \u2014 ");
    line += item.text;
    if (const std::optional<QString> due = AdviceRules::field(item.due))
        line += QStringLiteral(" (") + *due + u')';
    return line;
}

} // namespace

// One attempt at a draft, from the flush to the reply.
struct FollowUpDrafter::Attempt {
    QString pageID;
    PageInfo page;
    QString body;
    // `draft` returns this promise's future. It carries no result: `end` finishes it after success
    // and failure alike, and the outcome is read from the state and the draft.
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();

    void end() { promise->finish(); }
};

FollowUpDrafter::FollowUpDrafter(AppModel &model, ClaudeService &claude, ProactiveEngine &engine,
                                 Neighbours neighbours, QObject *parent)
    : QObject(parent), m_model(model), m_claude(claude), m_engine(engine), m_neighbours(std::move(neighbours))
{
    // Neighbours that were passed in win; empty ones get the real functions, which is how `build`
    // can pass none. `ask` relies on this, as it calls `detectDates` without testing it.
    if (!m_neighbours.detectDates)
        m_neighbours.detectDates = &DateDetection::detect;
    if (!m_neighbours.attendees)
        m_neighbours.attendees = &CalendarController::attendees;
}

FollowUpDrafter::~FollowUpDrafter()
{
    letProgramsOutlive(this);
}

FollowUpDrafter *FollowUpDrafter::build(AppModel &model, AppServices &services, ClaudeService &claude,
                                        ProactiveEngine &engine, QObject *parent)
{
    auto *drafter = new FollowUpDrafter(model, claude, engine, {}, parent);
    drafter->registerWith(services);
    return drafter;
}

void FollowUpDrafter::registerWith(AppServices &services)
{
    // The functions registered here capture `this`, so the drafter must live as long as the
    // command or the sheet can call them.
    services.commands.add({.id = QStringLiteral("ai.followUp"),
                           .title = QStringLiteral("Draft Follow-up Email"),
                           .run = [this] {
                               const std::optional<OpenPage> &open = m_model.editor().openPage();
                               if (!open)
                                   return;
                               m_model.window().showAdvice();
                               draft(open->id);
                           }});
    services.sheets.add({.id = kFollowUpSheet, .title = QStringLiteral("Follow-up email")});
    // One sheet per draft: a new draft while the sheet stands shows a new sheet, and closing it forgets the
    // draft.
    auto *sheet = new ValueSheet(services.sheets, kFollowUpSheet,
                                 {.identity = [this] { return m_draft ? std::optional(m_draft->id) : std::nullopt; },
                                  .clear = [this] { setDraft(std::nullopt); }},
                                 this);
    connect(this, &FollowUpDrafter::draftChanged, sheet, &ValueSheet::follow);
}

void FollowUpDrafter::setState(const State &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void FollowUpDrafter::setDraft(const std::optional<FollowUpDraft> &draft)
{
    if (m_draft == draft)
        return;
    // Stored before either signal goes out, so a listener that reads the draft finds the new one.
    m_draft = draft;
    // A problem belongs to the draft it was raised for, so it goes when the draft changes.
    // `m_handingOver` stays, because a hand-over still under way ends through `handOverEnded`.
    if (m_handOverProblem) {
        m_handOverProblem.reset();
        Q_EMIT handOverChanged();
    }
    Q_EMIT draftChanged();
}

void FollowUpDrafter::setHandOver(bool handingOver, const std::optional<QString> &problem)
{
    if (m_handingOver == handingOver && m_handOverProblem == problem)
        return;
    // Both values are set before the one signal, so no listener sees the new flag with the old
    // problem.
    m_handingOver = handingOver;
    m_handOverProblem = problem;
    Q_EMIT handOverChanged();
}

bool FollowUpDrafter::applies(const QString &pageID)
{
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    const auto page = snapshot.pagesByID.constFind(pageID);
    if (page == snapshot.pagesByID.constEnd())
        return false;
    // The open page's front matter is the editor's; any other's is what the library last read of its file.
    const std::optional<OpenPage> &open = m_model.editor().openPage();
    const std::optional<QString> raw = open && open->id == pageID ? open->doc.mode() : page->mode;
    std::optional<NoteMode> mode = raw ? noteModeFromRaw(*raw) : std::nullopt;
    // Reached with no mode in the front matter or with one that `noteModeFromRaw` does not know.
    // The stored advice decides then, and without advice the page counts as general, so the answer
    // is false.
    if (!mode) {
        const std::optional<PageAdvice> advice = m_engine.loadAdvice(pageID);
        mode = advice ? advice->mode : NoteMode::general;
    }
    return *mode == NoteMode::meeting || *mode == NoteMode::sales;
}

QFuture<void> FollowUpDrafter::draft(const QString &pageID)
{
    auto attempt = std::make_shared<Attempt>();
    attempt->pageID = pageID;
    attempt->promise->start();
    // Taken before the first early exit, so the caller gets a future on each path, already
    // finished when the draft is refused here.
    const QFuture<void> ended = attempt->promise->future();
    // An unknown page ends quietly with the state unchanged, while a private one below reports a
    // failure.
    if (!m_model.library().snapshot().pagesByID.contains(pageID)) {
        attempt->end();
        return ended;
    }
    if (m_claude.isPrivate(pageID)) {
        setState(State::failed(privateSentence()));
        attempt->end();
        return ended;
    }
    // Typing the editor still holds is handed over and written before the page is read.
    OffThread::then(this, m_model.editor().flushEditor(kDraftFlush), [this, attempt] {
        m_model.editor().flushPendingSave();
        // Looked up again because the library may have changed during the flush: the page may be
        // gone or have another file.
        const LibrarySnapshot &snapshot = m_model.library().snapshot();
        const auto page = snapshot.pagesByID.constFind(attempt->pageID);
        if (page == snapshot.pagesByID.constEnd())
            return attempt->end();
        // Copied, so that the later steps do not depend on a snapshot that may be replaced while
        // they wait.
        attempt->page = *page;
        // The work gets the root and the page's location by value and opens its own
        // `LibraryStore`, so it touches neither the model nor this object from the other thread.
        OffThread::run(
            this,
            [root = m_model.library().store().root(), url = page->url]() -> std::optional<QString> {
                try {
                    return LibraryStore(root).readPage(url).body;
                } catch (const VeltError &error) {
                    qCInfo(lcAI).noquote() << "A page to draft a follow-up from could not be read:" << error.sentence()
                                           << error.details();
                    // The error ends here as none, and the callback then closes the attempt
                    // without calling `ask`.
                    return std::nullopt;
                }
            },
            [this, attempt](std::optional<QString> body) {
                if (!body)
                    return attempt->end();
                attempt->body = std::move(*body);
                ask(attempt);
            });
    });
    return ended;
}

void FollowUpDrafter::ask(const std::shared_ptr<Attempt> &attempt)
{
    const QString &pageID = attempt->pageID;
    // Asked again after the waits: the notebook may have been marked never-send meanwhile.
    if (m_claude.isPrivate(pageID)) {
        setState(State::failed(privateSentence()));
        return attempt->end();
    }
    // Tested after the waits too, as the AI may have gone away since the command was given.
    if (!std::holds_alternative<ClaudeCLI::Ready>(m_claude.status())) {
        setState(State::failed(m_claude.statusMessage()));
        return attempt->end();
    }
    // Set once both checks have passed, so a refused attempt goes to failed without showing as
    // drafting.
    setState(State::drafting(pageID));
    // Gathered from the same body that is sent, then carried by the callback into the draft. The
    // AI is not asked for recipients.
    const Recipients people = recipients(attempt->body, m_neighbours.attendees);
    const QDateTime now = m_model.clock().now();
    PromptFacts facts;
    facts.title = attempt->page.title;
    const LibrarySnapshot &snapshot = m_model.library().snapshot();
    const auto section = snapshot.sectionsByID.constFind(attempt->page.sectionID);
    // A page whose section is not in the snapshot has no company, just like one in a section with
    // a generic name.
    facts.company = company(section != snapshot.sectionsByID.constEnd() ? std::optional(section->title) : std::nullopt);
    facts.created = attempt->page.created;
    facts.body = attempt->body;
    facts.advice = m_engine.loadAdvice(pageID);
    facts.nextMeeting =
        nextMeeting(m_neighbours.detectDates(attempt->body, attempt->page.created, now, QTimeZone::systemTimeZone()), now);
    // The built-in AI without its cloud gets a shorter piece of the notes; in other cases the
    // default of `cut` stands. The limit applies to the body alone, not to action items or
    // questions.
    if (m_claude.provider() == AIProviderKind::builtIn && !BuiltInAI::cloudReady())
        facts.cut = 6144;

    AIRequest request;
    request.prompt = prompt(facts);
    request.model = m_claude.modelInEffect(AITier::deep);
    request.systemPrompt = systemPrompt();
    request.profile = SessionProfile::chat;
    request.owner = pageID;
    // `problem` gives none for a usable reply, else words that say what is missing.
    request.validate = &FollowUpDrafter::problem;
    MainThreadOutcome::onOwnerThread(
        this, m_claude.run(std::move(request)),
        [this, attempt, people](std::optional<ClaudeTurn> turn, std::exception_ptr error) {
            // Must be tested before `turn` is read, since the code below dereferences it without a
            // check.
            if (error) {
                setState(State::failed(failure(error, m_claude.statusName())));
                return attempt->end();
            }
            // `parse` asks less than `problem`, as it ignores the section labels, but it also
            // refuses an empty subject or body.
            const std::optional<Parsed> parsed = parse(turn->text);
            if (!parsed) {
                setState(State::failed(unexpectedSentence()));
                return attempt->end();
            }
            // The new id tells this draft from an earlier one, even with the same text; the
            // sheet's identity and `handOverEnded` both go by it.
            setDraft(FollowUpDraft{QUuid::createUuid().toString(QUuid::WithoutBraces), attempt->pageID, people.emails,
                                   parsed->subject, parsed->body, people.names});
            // Follows `setDraft`, so whoever reacts to the idle state already finds the draft. The
            // promise is finished last for the same reason.
            setState(State::idle());
            attempt->end();
        });
}

void FollowUpDrafter::openInMail(const FollowUpDraft &draft)
{
    // No link can be built, or a hand-over is still running: nothing happens, so there is one
    // hand-over at a time.
    const std::optional<QUrl> url = mailtoURL(draft);
    if (!url || m_handingOver)
        return;
    const QString text = url->toString(QUrl::FullyEncoded);
    // The limit is on the encoded link in bytes, which is longer than the text: a line break
    // becomes %0D%0A and "ü" becomes %C3%BC, six bytes each.
    if (text.toUtf8().size() > longestMailto) {
        setHandOver(false, tooLongSentence());
        return;
    }
    setHandOver(true, std::nullopt);
    // The callback keeps the id instead of relying on the current draft, which may be another one
    // by the time the program answers.
    const QString id = draft.id;
    handOverToProgram(m_mail.program, {text}, m_mail.failsWithin, m_model.clock(), this,
                      [this, id](bool taken) { handOverEnded(id, taken); });
}

void FollowUpDrafter::handOverEnded(const QString &draftID, bool taken)
{
    // An answer that arrives when no hand-over is under way is ignored.
    if (!m_handingOver)
        return;
    if (!taken) {
        // The draft is kept, so its text can still be copied as the sentence suggests.
        setHandOver(false, noMailAppSentence());
        return;
    }
    setHandOver(false, std::nullopt);
    // A draft that replaced the handed-over one in the meantime has another id and stays.
    if (m_draft && m_draft->id == draftID)
        setDraft(std::nullopt);
}

void FollowUpDrafter::copy(const QString &subject, const QString &body)
{
    // Without a copy function set, the call does nothing.
    if (m_copy)
        m_copy(clipboardText(subject, body));
}

const QStringList &FollowUpDrafter::sections()
{
    // Each label also stands with a colon in `systemPrompt`. Change both together, or `problem`
    // will refuse replies that follow the prompt.
    static const QStringList labels{QStringLiteral("Decisions"), QStringLiteral("Action items"),
                                    QStringLiteral("Next meeting"), QStringLiteral("Open questions")};
    return labels;
}

const QString &FollowUpDrafter::systemPrompt()
{
    // Joined with line breaks, so each empty string here is a blank line in the form the AI is
    // shown.
    static const QString text = QStringList{
        QStringLiteral("You write follow-up emails after business meetings, from the user's own notes. Professional, "
                       "warm and brief. Use only what the notes say; never invent names, numbers, dates or "
                       "commitments. If something isn't in the notes, say \"To be confirmed\" rather than guessing."),
        QStringLiteral("Reply in exactly this form and nothing else:"),
        QStringLiteral("SUBJECT: <a short subject line>"),
        QStringLiteral("BODY:"),
        QStringLiteral("<greeting and one or two sentences of thanks>"),
        QString(),
        QStringLiteral("Decisions:"),
        QStringLiteral("- <decision>"),
        QString(),
        QStringLiteral("Action items:"),
        QStringLiteral("- <owner> \u2014 <item> (by <date>)"),
        QString(),
        QStringLiteral("Next meeting:"),
        QStringLiteral("<date and time, or \"To be confirmed\">"),
        QString(),
        QStringLiteral("Open questions:"),
        QStringLiteral("- <question>"),
        QString(),
        QStringLiteral("<a short closing line and sign-off without a name>"),
    }.join(u'\n');
    return text;
}

std::optional<QString> FollowUpDrafter::problem(const QString &reply)
{
    // The multiline option lets "^" match at the start of each line, so text ahead of the subject
    // line does no harm.
    static const QRegularExpression subjectLine(QStringLiteral("^SUBJECT:\\s*\\S"),
                                                QRegularExpression::MultilineOption);
    QStringList problems;
    if (!subjectLine.match(reply).hasMatch())
        problems << QStringLiteral("it had no \u201CSUBJECT:\u201D line");
    if (!reply.contains(QLatin1String("BODY:")))
        problems << QStringLiteral("it had no \u201CBODY:\u201D");
    QStringList missing;
    for (const QString &label : sections()) {
        // A label counts only at the start of a line and with its colon; the word "Decisions"
        // inside a sentence does not satisfy it.
        const QRegularExpression line(u'^' + QRegularExpression::escape(label) + u':', QRegularExpression::MultilineOption);
        if (!line.match(reply).hasMatch())
            missing << u'\u201C' + label + QStringLiteral(":\u201D");
    }
    if (!missing.isEmpty())
        problems << QStringLiteral("it was missing ") + missing.join(QStringLiteral(", "));
    if (problems.isEmpty())
        return std::nullopt;
    // The faults are gathered rather than stopping at the first. A reply without a body mark and
    // two labels gives: it had no “BODY:”; it was missing “Decisions:”, “Action items:”.
    return problems.join(QStringLiteral("; "));
}

std::optional<FollowUpDrafter::Parsed> FollowUpDrafter::parse(const QString &reply)
{
    static const QRegularExpression subjectStart(QStringLiteral("^SUBJECT:\\s*"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch subject = subjectStart.match(reply);
    if (!subject.hasMatch())
        return std::nullopt;
    const qsizetype bodyAt = reply.indexOf(QLatin1String("BODY:"));
    if (bodyAt < 0)
        return std::nullopt;
    const qsizetype from = subject.capturedEnd();
    const qsizetype lineEnd = reply.indexOf(u'\n', from);
    // The subject runs to the end of its line, or to the end of the reply when no line break
    // follows, for which -1 means the rest. The 5 skips "BODY:" itself: "SUBJECT: Recap", "BODY:"
    // and "Hi" on three lines give "Recap" and "Hi".
    Parsed parsed{trimmedOfSpacesAndTabs(QStringView(reply).mid(from, lineEnd < 0 ? -1 : lineEnd - from)),
                  reply.mid(bodyAt + 5).trimmed()};
    if (parsed.subject.isEmpty() || parsed.body.isEmpty())
        return std::nullopt;
    return parsed;
}

FollowUpDrafter::Recipients
FollowUpDrafter::recipients(const QString &text, const std::function<QStringList(const QString &, const QString &)> &attendees)
{
    static const QRegularExpression address(QStringLiteral("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"));
    Recipients found;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        // Lower case makes one address written in two ways count once; the order of first
        // appearance is kept.
        const QString email = it.next().captured().toLower();
        if (!found.emails.contains(email))
            found.emails << email;
    }
    if (attendees)
        for (const QString &name : attendees(QString(), text))
            if (!name.contains(u'@'))
                found.names << name;
    return found;
}

QString FollowUpDrafter::failure(const std::exception_ptr &error, const std::optional<QString> &name)
{
    try {
        // Rethrown so that the handlers can sort it by type. `error` must not be null, which `ask`
        // ensures by testing it first. Handlers are tried in order, so the specific one has to
        // stay ahead of std::exception.
        std::rethrow_exception(error);
    } catch (const ClaudeFailureError &failed) {
        const auto *other = std::get_if<ClaudeFailure::Other>(&failed.failure().value);
        // Recognised by its wording alone: if that text changes where it is written, the failure
        // falls through to the general message.
        if (other && other->text.contains(QLatin1String("couldn't be used, even after asking again")))
            return name.value_or(QStringLiteral("The AI")) + QStringLiteral(" couldn't write a usable draft. Try again.");
        return FriendlyError::message(failed);
    } catch (const std::exception &failed) {
        return FriendlyError::message(failed);
    } catch (...) {
        return QStringLiteral("The draft could not be written. Try again.");
    }
}

std::optional<QUrl> FollowUpDrafter::mailtoURL(const FollowUpDraft &draft)
{
    QStringList addresses;
    // Commas inside an address are escaped, so the commas added by the join are the ones that
    // separate recipients.
    for (const QString &address : draft.to)
        addresses << encodedAddress(address);
    QString body = draft.body;
    // Everything is brought to "\n" first; otherwise an existing "\r\n" would become "\r\r\n" in
    // the next step. Mail links write a line break as the pair.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    const QString text = QStringLiteral("mailto:") + addresses.join(u',') + QStringLiteral("?subject=")
                         + encodedQuery(draft.subject) + QStringLiteral("&body=") + encodedQuery(body);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QStringList FollowUpDrafter::splitRecipients(const QString &field)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QStringList out;
    // Empty pieces are dropped, so "ana, ;ben" gives two recipients, not three.
    for (const QString &piece : field.split(separators))
        if (const QString address = trimmedOfSpacesAndTabs(piece); !address.isEmpty())
            out << address;
    return out;
}

QString FollowUpDrafter::clipboardText(const QString &subject, const QString &body)
{
    return QStringLiteral("Subject: ") + subject + QStringLiteral("\n\n") + body;
}

QString FollowUpDrafter::prompt(const PromptFacts &facts)
{
    QString open = QStringLiteral("<follow-up-email page=\"") + withoutDoubleQuotes(facts.title) + u'"';
    if (facts.company)
        open += QStringLiteral(" company=\"") + withoutDoubleQuotes(*facts.company) + u'"';
    open += QStringLiteral(" date=\"") + day(facts.created) + QStringLiteral("\">");
    QStringList lines{open, QStringLiteral("<notes>"), Graphemes::first(facts.body, facts.cut), QStringLiteral("</notes>")};
    if (facts.advice && !facts.advice->actionItems.isEmpty()) {
        lines << QStringLiteral("<action-items>");
        // Remembered to see whether the loop adds a line. When each item is done it adds none, and
        // an empty line then stands between the tags.
        const qsizetype before = lines.size();
        for (const ActionItem &item : facts.advice->actionItems)
            if (!item.done)
                lines << actionItemLine(item);
        if (lines.size() == before)
            lines << QString();
        lines << QStringLiteral("</action-items>");
    }
    if (facts.advice && !facts.advice->questions.isEmpty()) {
        lines << QStringLiteral("<open-questions>");
        for (const QString &question : facts.advice->questions)
            lines << QStringLiteral("- ") + question;
        lines << QStringLiteral("</open-questions>");
    }
    // The fallback uses the same words the system prompt tells the AI to write for a missing fact.
    lines << QStringLiteral("<next-meeting>") + facts.nextMeeting.value_or(QStringLiteral("To be confirmed"))
                 + QStringLiteral("</next-meeting>");
    lines << QStringLiteral("</follow-up-email>");
    return lines.join(u'\n');
}

std::optional<QString> FollowUpDrafter::nextMeeting(const QList<DetectedDate> &dates, const QDateTime &now)
{
    // The word boundaries keep "recall" from counting as "call". "Catch-up" and "catch up" both
    // match, in upper or lower case.
    static const QRegularExpression meetingWord(
        QStringLiteral("\\b(meet|meeting|call|sync|demo|catch[- ]up|check[- ]in|session|workshop)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    for (const DetectedDate &date : dates) {
        // The first match in list order wins, not the earliest date, so the result depends on the
        // order `dates` comes in. A start equal to `now` counts as past.
        if (date.start <= now || !meetingWord.match(date.line).hasMatch())
            continue;
        if (date.allDay)
            return day(date.start);
        // Shown in the zone the date was found with and in the user's language, whereas `day` uses
        // the machine's zone and a fixed form.
        return QLocale().toString(date.start.toTimeZone(date.timeZone), QStringLiteral("dddd, MMMM d 'at' h:mm AP t"));
    }
    return std::nullopt;
}

std::optional<QString> FollowUpDrafter::company(const std::optional<QString> &sectionTitle)
{
    if (!sectionTitle)
        return std::nullopt;
    const QString title = sectionTitle->trimmed();
    // The lookup is in lower case, so the names in `genericSectionNames` must be too; the title
    // itself is returned with its own capitals.
    if (title.isEmpty() || genericSectionNames().contains(title.toLower()))
        return std::nullopt;
    return title;
}

const QString &FollowUpDrafter::privateSentence()
{
    static const QString text = QStringLiteral("This notebook is set to never send anything to an AI provider.");
    return text;
}

const QString &FollowUpDrafter::unexpectedSentence()
{
    static const QString text = QStringLiteral("The draft came back in an unexpected form. Try again.");
    return text;
}

const QString &FollowUpDrafter::noMailAppSentence()
{
    static const QString text = QStringLiteral("No mail app took the draft. Copy it instead.");
    return text;
}

const QString &FollowUpDrafter::tooLongSentence()
{
    static const QString text = QStringLiteral("This draft is too long to hand to your mail app. Copy it instead.");
    return text;
}
