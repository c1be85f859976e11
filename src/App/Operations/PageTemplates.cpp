/*
 * Keeps page templates as Markdown files in one folder and fills in their placeholders when a page
 * is made from one. The store holds nothing but the folder's path, so load() goes back to the disk
 * on each call, and ensure() ends with such a load to return what the file now says. parse()
 * splits a file into front matter and body, and rendered() later fills copies of the title and
 * body without changing the template. saveFromPage() goes the other way, from a page to a new file
 * that load() will list.
 */
#include "App/Operations/PageTemplates.h"

#include "App/Core/AppLog.h"
#include "Storage/Naming.h"
#include "Storage/PageDocument.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace {

// The name is both the file name without ".md" and the key that builtInText() looks up, so
// renaming an entry makes it a different template. The array's order is the seeding order.
struct BuiltIn {
    // Keep it ASCII: builtInNames() decodes it as UTF-8 while builtInText() compares it as
    // Latin-1, and the two agree for ASCII alone.
    const char *name;
    // Ends without a line feed; builtInText() adds the one that closes the file.
    const char *text;
};

// Written byte for byte as the first version of each file; the user owns them afterwards.
const BuiltIn kBuiltIns[] = {
    {"Meeting Notes",
     "---\n"
     "title: \"Meeting \u2014 {{isodate}}\"\n"
     "tags: [meeting]\n"
     "mode: meeting\n"
     "---\n"
     "\n"
     "**Date:** {{date}}, {{time}}\n"
     "\n"
     "**Attendees:** Name, Name\n"
     "\n"
     "## Agenda\n"
     "\n"
     "- Topic\n"
     "\n"
     "## Notes\n"
     "\n"
     "## Decisions\n"
     "\n"
     "- Decision\n"
     "\n"
     "## Next steps\n"
     "\n"
     "- [ ] Owner \u2014 task (due date)"},
    {"Sales Call",
     "---\n"
     "title: \"Call \u2014 {{isodate}}\"\n"
     "tags: [sales]\n"
     "mode: sales\n"
     "---\n"
     "\n"
     "**Account:** Company\n"
     "\n"
     "**Contacts:** Name (role)\n"
     "\n"
     "## Their situation\n"
     "\n"
     "## Pain and impact\n"
     "\n"
     "## Decision process and timeline\n"
     "\n"
     "## Next steps\n"
     "\n"
     "- [ ] Owner \u2014 task (due date)"},
    {"Research",
     "---\n"
     "title: \"Research: {{title}}\"\n"
     "tags: [research]\n"
     "mode: research\n"
     "---\n"
     "\n"
     "## Question\n"
     "\n"
     "## Sources\n"
     "\n"
     "- Source\n"
     "\n"
     "## Findings\n"
     "\n"
     "## Open questions\n"
     "\n"
     "- Question"},
    {"Project Spec",
     "---\n"
     "title: \"Spec: {{title}}\"\n"
     "tags: [spec]\n"
     "mode: build\n"
     "---\n"
     "\n"
     "## Problem\n"
     "\n"
     "## Goals\n"
     "\n"
     "- Goal\n"
     "\n"
     "## Non-goals\n"
     "\n"
     "## Design\n"
     "\n"
     "## Milestones\n"
     "\n"
     "| Milestone | Owner | Date |\n"
     "| --- | --- | --- |\n"
     "| First milestone | Name | Date |\n"
     "\n"
     "## Risks"},
    {"Sales Meeting",
     "---\n"
     "title: \"Meeting \u2014 {{isodate}}\"\n"
     "tags: [meeting]\n"
     "---\n"
     "\n"
     "**Date:** {{date}}, {{time}}\n"
     "\n"
     "## Attendees\n"
     "\n"
     "- Name (role, company)\n"
     "\n"
     "## Agenda\n"
     "\n"
     "- Topic\n"
     "\n"
     "## Discussion\n"
     "\n"
     "## Next steps\n"
     "\n"
     "- [ ] Next step \u2014 **Owner:** Name \u2014 **Due:** Date"},
    {"Daily Journal",
     "---\n"
     "title: \"{{weekday}}, {{date}}\"\n"
     "tags: [journal]\n"
     "---\n"
     "\n"
     "## Top three\n"
     "\n"
     "- [ ] First\n"
     "- [ ] Second\n"
     "- [ ] Third\n"
     "\n"
     "## Notes\n"
     "\n"
     "## Grateful for"},
};

// Both string types hold UTF-16, so the code units are copied over without conversion.
QString fromICU(const icu::UnicodeString &text)
{
    // The length is passed because ICU's buffer need not end in a zero. QString makes its own
    // copy, so the result outlives the ICU string.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// A fresh formatter per call, in the given locale and the machine's current time zone, so a change of
// either between two renders is honoured.
QString formatted(std::unique_ptr<icu::DateFormat> format, const QDateTime &moment)
{
    // An empty result still replaces the placeholder, so a formatter that could not be made leaves
    // a gap in the text and not a raw "{{...}}".
    if (!format)
        return {};
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The formatter takes ownership of the new zone object, so nothing here deletes it.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.toStdString())));
    icu::UnicodeString out;
    // ICU counts milliseconds since the epoch, as toMSecsSinceEpoch() does. The zone `moment` was
    // expressed in therefore has no effect; the zone set above decides the clock time.
    format->format(UDate(moment.toMSecsSinceEpoch()), out);
    return fromICU(out);
}

// The constructor reports failure through `status`, not by throwing. A failure becomes null, which
// formatted() turns into an empty string.
std::unique_ptr<icu::DateFormat> pattern(const char *pattern, const icu::Locale &locale)
{
    // ICU reads this value as well as writing it: a call given a failure code does nothing, so it
    // must start as success.
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), locale, status);
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

// Works on its own copy of the text and replaces each occurrence of a placeholder. {{title}} is
// left in place for rendered(), which gives it a different value in the title and in the body.
QString fillDates(QString text, const QDateTime &moment, const QLocale &locale)
{
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    // The ISO date must name the same local day as {{date}}. At 23:30 UTC in a zone one hour
    // ahead, both show the next day.
    const QDateTime local = moment.toLocalTime();
    text.replace(QStringLiteral("{{date}}"),
                 formatted(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icuLocale)), moment));
    text.replace(QStringLiteral("{{isodate}}"), local.date().toString(u"yyyy-MM-dd"));
    text.replace(QStringLiteral("{{time}}"),
                 formatted(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale)), moment));
    text.replace(QStringLiteral("{{weekday}}"), formatted(pattern("EEEE", icuLocale), moment));
    return text;
}

} // namespace

// The file name with its extension: unique within the folder, but it changes when the file is
// renamed.
QString PageTemplate::id() const
{
    return QFileInfo(url).fileName();
}

// The title has to be finished first, because the body's {{title}} takes the finished title, while
// the title's own {{title}} takes the template's name. With the built-in "Research", the title
// "Research: {{title}}" becomes "Research: Research", and a {{title}} in the body would become
// that whole string.
PageTemplate::Rendered PageTemplate::rendered(const QDateTime &moment, const QLocale &locale) const
{
    Rendered out;
    out.title = fillDates(title, moment, locale);
    out.title.replace(QStringLiteral("{{title}}"), name);
    out.body = fillDates(body, moment, locale);
    out.body.replace(QStringLiteral("{{title}}"), out.title);
    return out;
}

const QStringList &TemplateStore::builtInNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const BuiltIn &b : kBuiltIns)
            out << QString::fromUtf8(b.name);
        return out;
    }();
    return names;
}

// The match is exact, including case. A name that isn't a built-in gives nothing, which is how
// ensure() knows not to write a file for it.
std::optional<QString> TemplateStore::builtInText(const QString &name)
{
    for (const BuiltIn &b : kBuiltIns)
        if (name == QLatin1String(b.name))
            return QString::fromUtf8(b.text) + u'\n';
    return std::nullopt;
}

void TemplateStore::seedIfNeeded() const
{
    if (QFileInfo::exists(m_directory))
        return;
    // A failure here is only logged and the loop below still runs; ensure() catches the error of
    // each write that fails.
    if (!QDir().mkpath(m_directory))
        qCInfo(lcApp) << "could not create the templates folder" << m_directory;
    for (const QString &name : builtInNames())
        ensure(name);
}

// A file already there is never rewritten, so the user's edits to a built-in stay. For a name that
// isn't a built-in this is a plain lookup.
std::optional<PageTemplate> TemplateStore::ensure(const QString &name) const
{
    const QString path = QDir(m_directory).filePath(name + QStringLiteral(".md"));
    const auto text = builtInText(name);
    if (text && !QFileInfo::exists(path)) {
        try {
            SafeWrite::write(text->toUtf8(), path);
        } catch (const VeltError &error) {
            qCInfo(lcApp) << "could not write a built-in template:" << error.details();
        }
    }
    // The template comes from the file and not from the built-in text. A file that load() skips,
    // such as one that isn't valid UTF-8, therefore gives nothing even though it exists.
    for (const PageTemplate &t : load())
        if (t.name == name)
            return t;
    return std::nullopt;
}

PageTemplate TemplateStore::parse(const QString &url, QString text)
{
    // A byte order mark would otherwise stand in front of the front matter's opening "---".
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    PageTemplate out;
    out.url = url;
    out.name = Naming::splitExtension(QFileInfo(url).fileName()).stem;
    PageDocument page;
    if (const auto parts = PageDocument::split(text)) {
        page.meta = YAMLMap::parse(parts->frontMatter);
        page.body = parts->body;
    } else {
        // Without front matter the whole text is the body, and the title below falls back to the
        // file's name.
        page.body = text;
    }
    out.title = page.meta.value(u"title").value_or(out.name);
    out.tags = page.tags();
    out.mode = page.mode();
    out.body = page.body;
    return out;
}

QList<PageTemplate> TemplateStore::load() const
{
    QDir dir(m_directory);
    // Covers a missing folder as well as a plain file standing in its place.
    if (!QFileInfo(m_directory).isDir())
        return {};
    QStringList names;
    // The suffix test is case-sensitive: "Notes.MD" is left out, and so is ".draft.md" for its
    // leading dot.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort))
        if (name.endsWith(QLatin1String(".md")) && !name.startsWith(u'.'))
            names << name;
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return Naming::orderKey(a) < Naming::orderKey(b);
    });
    QList<PageTemplate> out;
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QStringDecoder decode(QStringDecoder::Utf8);
        // The decoder converts lazily, at the moment its result becomes a QString. With `auto`
        // here, hasError() would be asked before anything was decoded.
        const QString text = decode(file.readAll());
        if (decode.hasError())
            continue;
        // QFile::fileName() returns the path the file was opened with, so the template's url is a
        // path and not a bare name.
        out << parse(file.fileName(), text);
    }
    return out;
}

// Carries over title, tags and mode; other front-matter keys of the page are dropped. The body is
// copied unescaped, so text such as {{date}} in it acts as a placeholder from then on. Errors from
// the write pass to the caller, unlike in ensure().
QString TemplateStore::saveFromPage(const QString &name, const PageDocument &page) const
{
    PageDocument out;
    const QString title = page.meta.value(u"title").value_or(QString()).trimmed();
    // setRaw() is given the value in its YAML form, so the title is quoted where needed first. A
    // title that is missing or only spaces gives way to the template's name.
    out.meta.setRaw(QStringLiteral("title"), YAMLMap::quoteIfNeeded(title.isEmpty() ? name : title));
    if (const QStringList tags = page.tags(); !tags.isEmpty())
        out.meta.setList(QStringLiteral("tags"), tags);
    if (const auto mode = page.mode())
        out.meta.setRaw(QStringLiteral("mode"), *mode);
    out.body = page.body;
    const QString path = Naming::unique(Naming::fileName(name), QStringLiteral("md"), m_directory);
    SafeWrite::write(out.serialized().toUtf8(), path);
    return path;
}
