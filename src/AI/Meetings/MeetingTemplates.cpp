/*
 * Decides whether an untouched page is offered a note template, and writes the chosen template's
 * headings into it. Signals from the window, the editor and the library lead to refreshOffer(),
 * which works the offer out again from their present state. applyTemplate() closes the offer, sets
 * the page's mode, has the editor's text saved and then fills the file. Both paths rely on
 * isUntouched(): the offer tests the editor's document, the writing tests the file, so text typed
 * in between is not replaced.
 */
#include "AI/Meetings/MeetingTemplates.h"

#include "AI/AILog.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "Advice/TextUnits.h"
#include "App/Core/WindowState.h"
#include "App/Editing/EditorSession.h"
#include "App/Library/LibrarySession.h"
#include "App/Operations/PageActions.h"
#include "Platform/Error.h"
#include "Storage/LibraryStore.h"

#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

// The editor hands over its latest text within this, or the file is judged without it.
constexpr std::chrono::milliseconds kEditorFlush = 2s;

// The carriage return counts because lines are split at "\n" alone: in a file with CR LF ends an
// empty line is "\r".
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; }

// "attendees", "with" or "date" in any case, white space, then a colon.
bool namesPeopleOrDate(QStringView line)
{
    for (const QLatin1StringView word : {QLatin1StringView("attendees"), QLatin1StringView("with"),
                                         QLatin1StringView("date")}) {
        if (!line.startsWith(word, Qt::CaseInsensitive))
            continue;
        qsizetype at = word.size();
        while (at < line.size() && TextUnits::isWhitespaceOrLineBreak(line[at].unicode()))
            ++at;
        // None of the words begins another, so the first match settles it. "Date : 3 May" passes,
        // while "Within: two days" fails at the "i" after "with".
        return at < line.size() && line[at] == u':';
    }
    return false;
}

} // namespace

MeetingTemplates::MeetingTemplates(EditorSession &editor, LibrarySession &library, WindowState &window,
                                   PageActions &actions, ProactiveEngine &engine, QObject *parent)
    : QObject(parent), m_editor(editor), m_library(library), m_window(window), m_actions(actions), m_engine(engine)
{
    // Everything the offer reads: it follows the typing before it is saved, and a notebook's note type.
    connect(&m_window, &WindowState::templateOfferPageIDChanged, this, &MeetingTemplates::refreshOffer);
    connect(&m_window, &WindowState::exampleLinkChanged, this, &MeetingTemplates::refreshOffer);
    connect(&m_editor, &EditorSession::openPageChanged, this, &MeetingTemplates::refreshOffer);
    connect(&m_library, &LibrarySession::libraryChanged, this, &MeetingTemplates::refreshOffer);
    // The signals tell only of later changes; this takes in the state that is already there.
    refreshOffer();
}

const std::optional<QString> &MeetingTemplates::offerPageID() const { return m_window.templateOfferPageID(); }

// The page may already be on offer, so the offer is worked out at once and can change from menu to
// picker.
void MeetingTemplates::addMeetingNotePage(const QString &pageID)
{
    if (m_meetingNotePages.contains(pageID))
        return;
    m_meetingNotePages.insert(pageID);
    refreshOffer();
}

// The first tests rule an offer out: no page is named, the editor shows another one, the page is
// the fresh one, it has a mode already, or it has text of its own. What remains gets the picker if
// it looks like a meeting and the menu if not.
TemplateOffer MeetingTemplates::computeOffer() const
{
    const std::optional<QString> &id = m_window.templateOfferPageID();
    const std::optional<OpenPage> &open = m_editor.openPage();
    if (!id || !open || open->id != *id || m_window.freshPageID() == id)
        return TemplateOffer::none;
    if (open->doc.mode() || !isUntouched(open->doc.body))
        return TemplateOffer::none;
    const auto page = m_library.snapshot().pagesByID.constFind(*id);
    if (page == m_library.snapshot().pagesByID.constEnd())
        return TemplateOffer::none;
    if (m_meetingNotePages.contains(*id) || titleIsMeeting(page->title))
        return TemplateOffer::picker;
    const std::optional<NoteMode> notebook = m_engine.notebookMode(*id);
    // `&&` binds tighter than `?:`, so a page without a notebook mode gets the menu.
    return notebook && (*notebook == NoteMode::meeting || isMeetingTemplate(*notebook)) ? TemplateOffer::picker
                                                                                          : TemplateOffer::menu;
}

void MeetingTemplates::refreshOffer()
{
    const TemplateOffer offer = computeOffer();
    // The signals connected above come often, while typing too; listeners hear only of a real
    // change.
    if (offer == m_offer)
        return;
    m_offer = offer;
    Q_EMIT offerChanged();
}

QFuture<void> MeetingTemplates::applyTemplate(const std::optional<NoteMode> &mode, const QString &pageID)
{
    // Closed before anything waits, so that the views go at once.
    if (m_window.templateOfferPageID() == pageID)
        m_window.setTemplateOfferPageID(std::nullopt);
    // Without a mode the call only closes the offer.
    if (!mode || !m_library.snapshot().pagesByID.contains(pageID))
        return QtFuture::makeReadyFuture();
    // Set before the text is judged, so the mode stays even when no headings are written.
    m_actions.setMode(toRaw(*mode), pageID);
    // `mode` and `pageID` are captured as copies, as the caller's references may be gone when the
    // editor answers.
    return m_editor.flushEditor(kEditorFlush)
        .then(this,
              [this, mode = *mode, pageID]() -> QFuture<void> {
                  // Puts the text just handed over into the file, which is what is read and judged
                  // below.
                  m_editor.flushPendingSave();
                  // Looked up again because the page can be deleted during the wait.
                  const auto page = m_library.snapshot().pagesByID.constFind(pageID);
                  if (page == m_library.snapshot().pagesByID.constEnd())
                      return QtFuture::makeReadyFuture();
                  const QString url = page->url;
                  QString body;
                  try {
                      const QString disk = m_library.store().readPage(url).body;
                      // Typed into since the offer: the note type stays, the text is the user's.
                      if (!isUntouched(disk))
                          return QtFuture::makeReadyFuture();
                      body = filledBody(disk, mode);
                      m_editor.writeOnBehalf(pageID, body);
                  } catch (const VeltError &error) {
                      // A failed read or write ends in the log only, and the future still finishes
                      // normally.
                      qCWarning(lcAI).noquote()
                          << "A meeting template was not written into its page:" << error.sentence() << error.details();
                      return QtFuture::makeReadyFuture();
                  }
                  // The user may have gone to another page during the wait; loading the text then
                  // would show it in the wrong one.
                  if (!m_editor.openPage() || m_editor.openPage()->id != pageID)
                      return QtFuture::makeReadyFuture();
                  return m_editor.loadEditorContent(body, url, true);
              })
        .unwrap();
}

// True for an empty body and for one holding only blank, attendee and date lines, so a new meeting
// note with its opening lines can still get a template. "Date: 3 May" alone is untouched; one more
// line "Agenda" makes it the user's.
bool MeetingTemplates::isUntouched(QStringView body)
{
    for (QStringView line : body.split(u'\n')) {
        qsizetype start = 0;
        qsizetype end = line.size();
        while (start < end && isBlank(line[start]))
            ++start;
        while (end > start && isBlank(line[end - 1]))
            --end;
        if (start < end && !namesPeopleOrDate(line.sliced(start, end - start)))
            return false;
    }
    return true;
}

// Finds whole words only, where digits, colons and hyphens count as parts of a word. "Weekly 1:1"
// matches, but the time "11:15", which contains "1:1", doesn't, nor does "democracy". The patterns
// are built once, in lower case, so the title is lowered first.
bool MeetingTemplates::titleIsMeeting(QStringView title)
{
    static const QList<QRegularExpression> words = [] {
        QList<QRegularExpression> out;
        for (const char *word : {"discovery", "demo", "qbr", "1:1", "one-on-one"})
            out.append(QRegularExpression(QStringLiteral("(^|[^a-z0-9:-])") +
                                          QRegularExpression::escape(QLatin1StringView(word)) +
                                          QStringLiteral("($|[^a-z0-9:-])")));
        return out;
    }();
    const QString lower = title.toString().toLower();
    for (const QRegularExpression &word : words)
        if (word.match(lower).hasMatch())
            return true;
    return false;
}

// Expects a body that passed isUntouched(), so what is kept is at most the attendee and date
// lines. "Date: 3 May\n" is trimmed, then followed by one blank line and the headings, which keeps
// them apart from that paragraph.
QString MeetingTemplates::filledBody(const QString &body, NoteMode mode)
{
    const QString kept = TextUnits::trimWhitespaceAndLineBreaks(body);
    if (kept.isEmpty())
        return outline(mode);
    return kept + QStringLiteral("\n\n") + headingsMarkdown(mode);
}
