#pragma once

#include "Import/NoteImporter.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One note as the Notes app hands it over: its HTML body and the names of its attachments.
struct AppleNote {
    QString name;
    QString html; // an HTML fragment
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
    QStringList attachments; // names only, in the app's order
    bool operator==(const AppleNote &) const = default;
};

// One folder of the Notes app with all of its notes, in the app's order.
struct AppleNotesFolder {
    QString name;
    QList<AppleNote> notes;
    bool operator==(const AppleNotesFolder &) const = default;

    // Keys "name" and "notes"; a note's "name", "html", "attachments", and its dates ("created",
    // "modified", internet date-times) only when it has them.
    QJsonObject toJson() const;
    // Nothing when a required key is missing or of the wrong kind, or a date is no internet date-time.
    static std::optional<AppleNotesFolder> fromJson(const QJsonObject &object);
    // A JSON array of folders; ImportError::unreadable for anything else.
    static QList<AppleNotesFolder> listFromJson(const QByteArray &json);
    static QByteArray listToJson(const QList<AppleNotesFolder> &folders);
};

// Where the Notes app's folders come from. This platform has no Notes app to ask, so nothing here reads
// one; a source that appears (or a test's fake) plugs in here.
// Thread: the caller's; folders() may block until the source answers. Failure: folders() throws
// ImportError::unreadable with the sentence for the user.
class AppleNotesSource {
public:
    virtual ~AppleNotesSource() = default;
    // Every folder, each with all of its notes.
    virtual QList<AppleNotesFolder> folders() = 0;
};

// Another source's folders whose names were ticked; every folder of a ticked name passes, so two
// folders of one name both come. Thread and failure: those of the wrapped source.
class ChosenAppleNotes : public AppleNotesSource {
public:
    ChosenAppleNotes(std::shared_ptr<AppleNotesSource> source, QSet<QString> chosen)
        : m_source(std::move(source)), m_chosen(std::move(chosen))
    {
    }
    QList<AppleNotesFolder> folders() override;

private:
    std::shared_ptr<AppleNotesSource> m_source;
    QSet<QString> m_chosen;
};

// The Notes app's folders as staged notes: one section per folder, the Markdown from each note's HTML, the
// pictures held in it as attachments, and one line for what the app alone can save.
// Thread: the caller's; the source is asked once. Failure: a failing source's error passes unchanged and
// `issues` is left as it was; trouble with one note is a line in `issues`.
namespace AppleNotesReader {

// The app's bin, whose notes are never imported.
inline const QString recentlyDeleted = QStringLiteral("Recently Deleted");

QList<StagedNote> read(AppleNotesSource &source, QStringList &issues);

// The converted Markdown without a first line that only repeats the note's name (as a heading, in bold or
// plain); unchanged when the first line says something else.
QString withoutNameLine(const QString &markdown, const QString &name);

} // namespace AppleNotesReader
