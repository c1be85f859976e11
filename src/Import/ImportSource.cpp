#include "Import/ImportSource.h"

#include "Storage/DateCoding.h"

namespace {

struct Facts {
    ImportSource source;
    const char *raw;
    const char *name;
    bool folders;
    bool files;
    bool multiple;
    const char *how;
};

const Facts kFacts[] = {
    {ImportSource::evernote, "evernote", "Evernote", false, true, true,
     "Export notebooks as .enex files (File \u25B8 Export Notebook), then choose them. Each becomes a section, with "
     "tags, images and dates."},
    {ImportSource::notion, "notion", "Notion", true, true, false,
     "Settings \u25B8 Export all workspace content, as Markdown & CSV. Choose the .zip. Pages keep their subpages; "
     "databases become tables."},
    {ImportSource::keep, "keep", "Google Keep", true, true, false,
     "Google Takeout with only Keep selected. Choose the .zip. Labels become tags, checklists stay checklists."},
    {ImportSource::bear, "bear", "Bear", true, true, false,
     "File \u25B8 Export Notes as Markdown or TextBundle. Choose the folder."},
    {ImportSource::obsidian, "obsidian", "Obsidian", true, false, false,
     "Choose the vault folder. Wikilinks, embeds and tags carry over."},
    {ImportSource::appleNotes, "appleNotes", "Apple Notes", true, false, false,
     "In Notes, select the notes, then File \u25B8 Export To \u25B8 Markdown into a new folder. Choose the folder."},
    {ImportSource::files, "files", "Files", false, true, true,
     "Word (.docx), PDF, HTML, text or Markdown files \u2014 one page each."},
};

const Facts &facts(ImportSource source) { return kFacts[int(source)]; }

QString counted(int count, const char *word)
{
    return QString::number(count) + u' ' + QLatin1String(word) + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

const QList<ImportSource> &ImportSources::all()
{
    static const QList<ImportSource> sources = [] {
        QList<ImportSource> list;
        for (const Facts &f : kFacts)
            list << f.source;
        return list;
    }();
    return sources;
}

QString ImportSources::rawValue(ImportSource source) { return QString::fromLatin1(facts(source).raw); }

std::optional<ImportSource> ImportSources::fromRaw(QStringView raw)
{
    for (const Facts &f : kFacts)
        if (raw == QLatin1String(f.raw))
            return f.source;
    return std::nullopt;
}

QString ImportSources::displayName(ImportSource source) { return QString::fromUtf8(facts(source).name); }
bool ImportSources::picksFolders(ImportSource source) { return facts(source).folders; }
bool ImportSources::picksFiles(ImportSource source) { return facts(source).files; }
bool ImportSources::allowsMultiple(ImportSource source) { return facts(source).multiple; }
QString ImportSources::how(ImportSource source) { return QString::fromUtf8(facts(source).how); }

QString ImportOutcome::summary() const
{
    QString text = QStringLiteral("Imported ") + counted(pages, "page") + QStringLiteral(" and ") +
                   counted(attachments, "attachment") + QStringLiteral(" from ") + ImportSources::displayName(source) +
                   QStringLiteral(" into \u201C") + notebookTitle + QStringLiteral("\u201D.");
    if (!notConverted.isEmpty()) {
        text += u' ' + counted(int(notConverted.size()), "thing") + QStringLiteral(" couldn't be converted: ") +
                notConverted.mid(0, 4).join(QStringLiteral("; "));
        if (notConverted.size() > 4)
            text += u'\u2026';
    }
    return text;
}

QString ImportOutcome::reportMarkdown(const QDateTime &now) const
{
    QString text = QStringLiteral("# ") + ImportSources::displayName(source) + QStringLiteral(" import \u2014 ") +
                   DateCoding::internet(now).left(16) + QStringLiteral("\n\n") + summary() + u'\n';
    if (!notConverted.isEmpty()) {
        text += QStringLiteral("\n## Not converted\n\n");
        for (const QString &entry : notConverted)
            text += QStringLiteral("- ") + entry + u'\n';
    }
    return text;
}
