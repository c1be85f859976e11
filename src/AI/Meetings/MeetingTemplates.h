#pragma once

#include "Advice/NoteMode.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class EditorSession;
class LibrarySession;
class PageActions;
class ProactiveEngine;
class WindowState;

// How the meeting templates are offered to the page `WindowState::templateOfferPageID` now: the card that
// asks what kind of meeting it is, the small "Use a template" menu, or nothing.
enum class TemplateOffer { none, picker, menu };

// The meeting templates offered to a new, still empty page, and what choosing one does: the page takes the
// note type and, while it holds nothing but attendees, with and date lines, the template's headings, written
// to its file and shown in the editor as one change that the page's own undo takes back. The offer follows
// the state it reads (the offered page, the open page and its typing, the library, the fresh page), so it
// comes back when its page is opened again and still qualifies.
// Thread: main thread only. Failure: none thrown; a choice that can't be carried out ends quietly with a line
// in "velt.ai", and the note type's own write reports its failure as every note-type change does.
class MeetingTemplates : public QObject {
    Q_OBJECT
public:
    MeetingTemplates(EditorSession &editor, LibrarySession &library, WindowState &window, PageActions &actions,
                     ProactiveEngine &engine, QObject *parent = nullptr);

    TemplateOffer offer() const { return m_offer; }
    const std::optional<QString> &offerPageID() const;

    // Closes the offer for the page at once, whatever the choice; none ("Not a meeting") changes nothing else.
    // Finished once the page's file and, while it is open, the editor hold the template.
    QFuture<void> applyTemplate(const std::optional<NoteMode> &mode, const QString &pageID);

    // Pages made in this run as notes of meetings whose title suggested no template: they get the picker.
    const QSet<QString> &meetingNotePages() const { return m_meetingNotePages; }
    void addMeetingNotePage(const QString &pageID);

    // Every line that isn't blank names attendees, "with" or a date ("Date: 3 March").
    static bool isUntouched(QStringView body);
    // The title names a meeting template as a word of its own: "Acme QBR", "1:1 with Sam", not "Demos".
    static bool titleIsMeeting(QStringView title);
    // The body a template gives an untouched page: its outline when the page is empty, else the page's lines
    // followed by the headings alone.
    static QString filledBody(const QString &body, NoteMode mode);

Q_SIGNALS:
    void offerChanged();

private:
    TemplateOffer computeOffer() const;
    void refreshOffer();

    EditorSession &m_editor;
    LibrarySession &m_library;
    WindowState &m_window;
    PageActions &m_actions;
    ProactiveEngine &m_engine;
    QSet<QString> m_meetingNotePages;
    TemplateOffer m_offer = TemplateOffer::none;
};
