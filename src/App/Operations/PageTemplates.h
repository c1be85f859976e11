#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

class PageDocument;

// One page template: a Markdown file in the library's templates folder whose title and body may hold
// the placeholders {{date}}, {{isodate}}, {{time}}, {{weekday}} and {{title}}.
struct PageTemplate {
    QString name; // the file name without its last extension
    QString url;
    QString title;
    QStringList tags;
    std::optional<QString> mode;
    QString body;

    QString id() const;

    struct Rendered {
        QString title;
        QString body;
        bool operator==(const Rendered &) const = default;
    };
    // The placeholders filled for `moment` in `locale` and the local time zone: the long date
    // without a weekday, the ISO date, the short time and the full weekday name.
    Rendered rendered(const QDateTime &moment, const QLocale &locale = QLocale()) const;

    bool operator==(const PageTemplate &) const = default;
};

// The templates folder, read afresh on every use so that edits made in other editors show at once.
// Thread: synchronous file work on the calling thread. Failure: listing and seeding never fail visibly; what
// cannot be read is left out, and a built-in that cannot be written stays missing.
class TemplateStore {
public:
    explicit TemplateStore(QString directory) : m_directory(std::move(directory)) {}

    const QString &directory() const { return m_directory; }

    // The six built-ins in the order they are seeded, and the text each file is written with.
    static const QStringList &builtInNames();
    static std::optional<QString> builtInText(const QString &name);

    // Writes the built-ins once per library: an existing folder (even empty, even a plain file)
    // counts as seeded, so a built-in the user deleted stays deleted.
    void seedIfNeeded() const;
    // Writes the named built-in when its file is missing, then returns the template of that name.
    std::optional<PageTemplate> ensure(const QString &name) const;
    // Every "*.md" file directly in the folder, by file name in code-point order.
    QList<PageTemplate> load() const;

    // A new template from a page: its title, tags and mode, and its body as saved. Never overwrites:
    // a taken name gets " 2", " 3"… Returns the new file's path; throws FileError or
    // SafeWrite::Failure with the user's sentence.
    QString saveFromPage(const QString &name, const PageDocument &page) const;

    static PageTemplate parse(const QString &url, QString text);

private:
    QString m_directory;
};
