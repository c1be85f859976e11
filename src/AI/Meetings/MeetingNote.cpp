// The note a meeting is recorded into: found again for the same occurrence, or made with the attendees, the date
// and the headings the meeting's title suggests.
#include "AI/Meetings/MeetingPrompt.h"

#include "AI/Meetings/MeetingTemplates.h"
#include "AI/Recording/RecordingController.h"
#include "Advice/NoteMode.h"
#include "App/Core/WindowState.h"
#include "App/Library/LibrarySession.h"
#include "App/Library/Selection.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Shell/AppModel.h"
#include "Platform/Prefs.h"

#include <QLocale>
#include <QTimeZone>

namespace {

const char *const notesKey = "meetings.notes";
// A meeting's note is found again for 30 days after its start.
constexpr qint64 kNoteKept = 2592000;

// "meetings.notes" as offer key to page id; anything else stored there reads as no notes.
QVariantMap storedNotes(const Prefs &prefs)
{
    const std::optional<QVariantMap> stored = prefs.map(QString::fromLatin1(notesKey));
    if (!stored)
        return {};
    for (const QVariant &value : *stored)
        if (value.typeId() != QMetaType::QString)
            return {};
    return *stored;
}

std::optional<QString> sectionForNote(AppModel &model)
{
    const LibrarySnapshot &library = model.library().snapshot();
    if (const std::optional<QString> selected = model.selection().selectedSectionID();
        selected && library.sectionsByID.contains(*selected))
        return selected;
    if (const QList<SectionInfo> sections = library.allSections(); !sections.isEmpty())
        return sections.first().id;
    const std::optional<NotebookInfo> made =
        model.operations().createNotebook(QStringLiteral("Meetings"), std::nullopt, QStringLiteral("Quick Notes"), false);
    if (!made)
        return std::nullopt;
    const LibrarySnapshot &now = model.library().snapshot();
    const auto notebook = now.notebooksByID.constFind(made->id);
    if (notebook == now.notebooksByID.constEnd() || notebook->allSections().isEmpty())
        return std::nullopt;
    return notebook->allSections().first().id;
}

} // namespace

std::optional<PageInfo> MeetingPrompt::note(const CalendarEvent &event)
{
    Prefs &prefs = m_model.prefs();
    QVariantMap notes = pruned(storedNotes(prefs), m_model.clock().now());
    const QString offerKey = key(event);
    const auto &pages = m_model.library().snapshot().pagesByID;
    if (const auto earlier = pages.constFind(notes.value(offerKey).toString());
        notes.contains(offerKey) && earlier != pages.constEnd())
        return *earlier;

    const std::optional<QString> section = sectionForNote(m_model);
    if (!section)
        return std::nullopt;
    const std::optional<NoteMode> kind = suggestedForTitle(event.title);
    const QString text = body(event) + (kind ? headingsMarkdown(*kind) : QString());
    const std::optional<PageInfo> page =
        m_model.operations().createPage(section, plainTitle(event), text, std::nullopt, {},
                                        kind ? std::optional<QString>(toRaw(*kind)) : std::nullopt, false);
    if (!page)
        return std::nullopt;
    notes.insert(offerKey, page->id);
    prefs.set(QString::fromLatin1(notesKey), notes);
    if (!kind) {
        m_templates.addMeetingNotePage(page->id);
        m_model.window().setTemplateOfferPageID(page->id);
    }
    const auto &now = m_model.library().snapshot().pagesByID;
    const auto made = now.constFind(page->id);
    return made != now.constEnd() ? *made : *page;
}

QString MeetingPrompt::body(const CalendarEvent &event)
{
    QStringList lines;
    if (const std::optional<QString> attendees = attendeesLine(event))
        lines.append(*attendees);
    // The language's own short date and time, as the recording's section writes it: Qt's short time keeps the
    // seconds under the C locale.
    lines.append(dateLabel +
                 RecordingController::dateAndTime(event.start, QLocale(), QTimeZone::systemTimeZone()));
    // A blank line between them: Markdown joins lines parted by one line feed into one, and the readers of
    // these lines (the date chips, the templates, the people found) read them line by line, with nothing
    // a hard break would leave at a line's end.
    return lines.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n");
}

QVariantMap MeetingPrompt::pruned(const QVariantMap &notes, const QDateTime &now)
{
    const qint64 oldest = now.toSecsSinceEpoch() - kNoteKept;
    QVariantMap kept;
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
        const QStringList pieces = it.key().split(u'|', Qt::SkipEmptyParts);
        bool isNumber = false;
        const double started = pieces.isEmpty() ? 0 : pieces.last().toDouble(&isNumber);
        if (isNumber && started <= double(oldest))
            continue;
        kept.insert(it.key(), *it);
    }
    return kept;
}
