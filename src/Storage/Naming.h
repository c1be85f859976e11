#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

// File names made from what the user typed, and free names in a folder. Stateless; any thread. Failure:
// none; a folder that can't be listed has every name free.
class Naming {
public:
    // A safe file name, without extension, for a title: no "/", ":", "\" or control characters,
    // no leading dots, at most 120 characters and short enough in bytes for Linux file systems
    // to take it with its extension, a number and the temporary decorations; "Untitled" when
    // nothing is left.
    static QString fileName(const QString &title);

    // The first name in `folder` built from `stem` and `ext` ("Meeting.md", "Meeting 2.md", …)
    // that no entry uses, compared without regard to case. For pages ("md") the name's attachment
    // folder must be free too. `except` is the item being renamed: its own names do not count as
    // taken. `alsoTaken`: file names that count as taken though nothing uses them yet (pages about to be
    // written). Returns the full path; nothing is created.
    static QString unique(const QString &stem, const std::optional<QString> &ext, const QString &folder,
                          const std::optional<QString> &except = std::nullopt, const QStringList &alsoTaken = {});

    // The names of one folder, listed once, for a writer that makes many items in a folder nobody else
    // changes meanwhile (a notebook an import builds out of sight): unique() then costs no listing, which
    // for thousands of pages in one section would be one listing of thousands of names per page.
    class Folder {
    public:
        explicit Folder(const QString &folder);
        // As Naming::unique, the name's attachment folder included for a page; the name (and that folder's)
        // counts as taken from then on, whether or not the caller makes the item.
        QString unique(const QString &stem, const std::optional<QString> &ext);

    private:
        QString m_folder;
        QSet<QString> m_taken; // lower-cased
    };

    // A file name's two parts: "Plan" and "md" for "Plan.md".
    struct SplitName {
        QString stem;
        std::optional<QString> extension;
        bool operator==(const SplitName &) const = default;
    };
    // A name split at its last dot ("Plan.md" → "Plan", "md"); no extension when there is no dot
    // after the first character or nothing follows the dot.
    static SplitName splitExtension(const QString &name);

    // Names and paths are ordered by code point of their composed form, never by locale: upper case
    // before lower case, and the same order on every machine. Compare these keys bytewise.
    static QByteArray orderKey(const QString &text);
};
