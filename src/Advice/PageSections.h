#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A page cut into sections at its headings, outside code fences, line by line without parsing Markdown; and
// two versions of a page compared section by section, a section known across versions by its lower-cased
// heading and how many sections before it share that heading.
// Thread: any (pure). Failure: none.
namespace PageSections {

struct Section {
    // After the "#" run, trimmed of spaces and tabs; empty for the part above the first heading.
    QString heading;
    // The section's lines, heading line included, trimmed of line breaks at both ends.
    QString text;
    bool operator==(const Section &) const = default;
};

struct Change {
    QString heading;
    // "new" or "changed".
    QString status;
    // The new version's text.
    QString text;
    bool operator==(const Change &) const = default;
};

struct Changes {
    // Sections of the new version that are new or differ, in its order.
    QList<Change> changed;
    // Headings of the old version's sections the new one no longer has, in the old order.
    QStringList removed;
    // Headings of the new version's sections whose text is as it was, in the new order.
    QStringList unchanged;
    bool operator==(const Changes &) const = default;
};

QList<Section> split(const QString &text);
Changes changes(const QString &oldText, const QString &newText);

} // namespace PageSections
