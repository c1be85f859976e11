#include "Import/FileReader.h"

#include "Import/ImportLog.h"
#include "Import/ImportWords.h"
#include "Import/WordReader.h"
#include "Markdown/MarkdownWriter.h"
#include "Platform/FileOps.h"
#include "Storage/DateCoding.h"
#include "Storage/LibraryStore.h"
#include "Storage/PageDocument.h"
#include "Storage/YAMLMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

using ImportWords::quoted;

namespace {

// A text file larger than this is no page anyone wrote; reading it whole would only exhaust memory.
constexpr qint64 largestText = qint64(1) << 30;

QString newFolder(const QString &work, const QString &stem)
{
    const QString folder = FileOps::standardized(work + u'/' + stem + u'-' +
                                                 QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
    if (const int error = FileOps::makePath(folder))
        throw FileError(FileError::Operation::createFolder, folder, error);
    return folder;
}

void popplerMessage(const std::string &message, void *)
{
    qCDebug(lcImport).noquote() << "PDF:" << QString::fromStdString(message);
}

// A PDF's text, page by page in reading order; nothing when it can't be opened or is locked.
std::optional<QString> pdfText(const QString &file)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(popplerMessage, nullptr); });
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(QFile::encodeName(file).toStdString()));
    if (!document || document->is_locked())
        return std::nullopt;
    QStringList pages;
    for (int i = 0; i < document->pages(); ++i) {
        const std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            continue;
        const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
        pages << QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).replace(u'\f', u'\n');
    }
    return pages.join(QStringLiteral("\n\n"));
}

class Reading {
public:
    Reading(const QString &work, QStringList &issues) : m_work(work), m_issues(issues) {}

    std::optional<StagedNote> read(const QString &file)
    {
        const QFileInfo info(file);
        m_name = info.fileName();
        // The extension follows the last dot, and a name that only begins with a dot (".notes") has none.
        const qsizetype dot = m_name.lastIndexOf(u'.');
        m_extension = dot > 0 ? m_name.mid(dot + 1).toLower() : QString();
        StagedNote note;
        note.title = dot > 0 ? m_name.left(dot) : m_name;
        const NoteImporter::Dates dates = NoteImporter::fileDates(file);
        note.created = dates.created;
        note.modified = dates.modified;

        // An empty file would only be an empty page named after it; said on its own, as every file is.
        if (info.isFile() && info.size() == 0 && FileReader::supported().contains(m_extension)) {
            m_issues << quoted(m_name) + QStringLiteral(" is empty, so no page was made of it");
            return std::nullopt;
        }
        if (m_extension == u"txt" || m_extension == u"text")
            return plainText(file, note);
        if (m_extension == u"md" || m_extension == u"markdown")
            return markdown(file, note);
        if (m_extension == u"html" || m_extension == u"htm")
            return html(file, note);
        if (m_extension == u"pdf")
            return pdf(file, note);
        if (m_extension == u"docx")
            return word(file, note);
        m_issues << quoted(m_name) + QStringLiteral(": .") +
                        (m_extension.isEmpty() ? QStringLiteral("(no extension)") : m_extension) +
                        QStringLiteral(" files can't be imported (Word, PDF, HTML, text and Markdown can)");
        return std::nullopt;
    }

private:
    std::optional<NoteImporter::Text> text(const QString &file)
    {
        std::optional<NoteImporter::Text> text = NoteImporter::readText(file, largestText);
        if (text && text->note)
            m_issues << *text->note;
        return text;
    }

    std::optional<StagedNote> plainText(const QString &file, StagedNote &note)
    {
        const std::optional<NoteImporter::Text> read = text(file);
        if (!read) {
            m_issues << quoted(m_name) + QStringLiteral(" isn't readable text");
            return std::nullopt;
        }
        note.body = NoteImporter::markdownFromText(read->text);
        return note;
    }

    std::optional<StagedNote> markdown(const QString &file, StagedNote &note)
    {
        const std::optional<NoteImporter::Text> read = text(file);
        const QString source = read ? read->text : QString();
        PageDocument document;
        if (const std::optional<PageDocument::Parts> parts = PageDocument::split(source)) {
            document.meta = YAMLMap::parse(parts->frontMatter);
            document.body = parts->body;
        } else {
            // split() leaves text without front matter alone, so its marks and line ends are cleaned here.
            QString body = source;
            while (body.startsWith(QChar(0xFEFF)))
                body.remove(0, 1);
            document.body = body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
        const NoteImporter::TitleSplit split = NoteImporter::splitTitle(document.body);
        if (const std::optional<QString> raw = document.meta.raw(u"title"))
            note.title = YAMLMap::unquote(raw->trimmed());
        else if (split.title)
            note.title = *split.title;
        note.tags = document.tags();
        const auto date = [&](QStringView key) -> std::optional<QDateTime> {
            if (const std::optional<QString> raw = document.meta.raw(key))
                return DateCoding::parse(YAMLMap::unquote(raw->trimmed()));
            return std::nullopt;
        };
        if (const std::optional<QDateTime> created = date(u"created"))
            note.created = created;
        if (const std::optional<QDateTime> modified = date(u"modified"))
            note.modified = modified;
        note.body = NoteImporter::collectRelativeLinks(split.body, QFileInfo(file).absolutePath(), std::nullopt,
                                                       note.attachments, m_issues, note.title, {QStringLiteral("md")});
        return note;
    }

    std::optional<StagedNote> html(const QString &file, StagedNote &note)
    {
        const std::optional<NoteImporter::Text> read = NoteImporter::readText(file, largestText);
        if (!read) {
            m_issues << quoted(m_name) + QStringLiteral(" couldn't be read");
            return std::nullopt;
        }
        if (read->note)
            m_issues << *read->note;
        // The converter is handed UTF-8, so a page's own word on its encoding would only mislead it.
        static const QRegularExpression declared(QStringLiteral("(<meta[^>]*charset\\s*=\\s*[\"']?)[A-Za-z0-9_.:-]+"),
                                                 QRegularExpression::CaseInsensitiveOption);
        QString page = read->text;
        page.replace(declared, QStringLiteral("\\1utf-8"));

        // Relative picture sources get a prefix no page uses, so the resolver knows them from everything else.
        static const QString marker = QStringLiteral("https://page-folder.invalid/");
        static const QRegularExpression image(QStringLiteral("<img([^>]*?)src=\"([^\"]+)\""));
        QString marked;
        qsizetype last = 0;
        for (QRegularExpressionMatchIterator it = image.globalMatch(page); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString source = match.captured(2);
            if (source.contains(QStringLiteral("://")) || source.startsWith(QStringLiteral("mailto:")) ||
                source.startsWith(u'#') || source.startsWith(u'/') || source.startsWith(QStringLiteral("data:")))
                continue;
            marked += QStringView(page).mid(last, match.capturedStart() - last);
            marked += QStringLiteral("<img") + match.captured(1) + QStringLiteral("src=\"") + marker + source + u'"';
            last = match.capturedEnd();
        }
        marked += QStringView(page).mid(last);

        const QString folder = QFileInfo(file).absolutePath();
        const auto resolve = [&folder](const QString &reference) -> std::optional<NoteImporter::Resolved> {
            if (!reference.startsWith(marker))
                return std::nullopt;
            const QString relative = reference.mid(marker.size());
            const QString path = folder + u'/' + NoteImporter::percentDecoded(relative).value_or(relative);
            const std::optional<QString> inside = NoteImporter::inside(path, folder);
            // The writer reads the picture where it lies, as it does a Markdown file's linked files.
            if (!inside || !QFileInfo(*inside).isFile() || !QFileInfo(*inside).isReadable())
                return std::nullopt;
            return NoteImporter::Resolved{{}, *inside};
        };
        const NoteImporter::HTMLMarkdown converted =
            NoteImporter::markdownFromHTML(marked.toUtf8(), note.title, note.attachments, m_issues, resolve);
        if (converted.title && !converted.title->isEmpty())
            note.title = *converted.title;
        note.body = QString(converted.markdown).replace(marker, QString()); // the marker never reaches a page
        return note;
    }

    std::optional<StagedNote> pdf(const QString &file, StagedNote &note)
    {
        // Read from a copy in the work folder: the attachment waits there, and a pipe is never opened.
        std::optional<QString> text;
        QString copy;
        if (QFileInfo(file).isFile()) {
            copy = newFolder(m_work, QStringLiteral("pdf")) + u'/' + m_name;
            if (QFile::copy(file, copy))
                text = pdfText(copy);
            else
                qCInfo(lcImport).noquote() << "a PDF couldn't be copied to the work folder:" << file;
        }
        if (!text) {
            m_issues << quoted(m_name) + QStringLiteral(" isn't a readable PDF");
            if (!copy.isEmpty())
                QFile::remove(copy);
            return std::nullopt;
        }
        const QString trimmed = text->trimmed();
        if (trimmed.isEmpty())
            m_issues << quoted(m_name) + QStringLiteral(" has no text (a scan?) \u2014 attached as a PDF only");
        note.body = NoteImporter::markdownFromText(trimmed) + QStringLiteral("\n\n[") + MD::escapeInline(m_name, false) +
                    QStringLiteral("](") + NoteImporter::attachScheme + AssetLinks::encode(m_name) + u')';
        note.attachments << StagedNote::Attachment{m_name, copy, {}};
        return note;
    }

    std::optional<StagedNote> word(const QString &file, StagedNote &note)
    {
        WordReader::Result result;
        try {
            result = WordReader::read(file, m_work);
        } catch (const NoteImporter::ImportError &error) {
            qCInfo(lcImport).noquote() << "a Word document wasn't read:" << error.details();
            // A zip bomb is said as the zip reader says it; everything else is simply no Word document.
            m_issues << (error.sentence() == WordReader::notWord
                             ? quoted(m_name) + QStringLiteral(" couldn't be read as a Word document")
                             : error.sentence());
            return std::nullopt;
        }
        if (result.title)
            note.title = *result.title;
        note.body = result.markdown;
        note.attachments = result.images;
        if (result.created)
            note.created = result.created;
        if (result.modified)
            note.modified = result.modified;
        for (const QString &line : result.issues)
            m_issues << m_name + QStringLiteral(": ") + line;
        return note;
    }

    const QString m_work;
    QStringList &m_issues;
    QString m_name;
    QString m_extension;
};

} // namespace

const QSet<QString> &FileReader::supported()
{
    static const QSet<QString> extensions{QStringLiteral("docx"), QStringLiteral("pdf"), QStringLiteral("html"),
                                          QStringLiteral("htm"),  QStringLiteral("txt"), QStringLiteral("text"),
                                          QStringLiteral("md"),   QStringLiteral("markdown")};
    return extensions;
}

QList<StagedNote> FileReader::read(const QStringList &files, const QString &work, QStringList &issues)
{
    QList<StagedNote> notes;
    Reading reading(work, issues);
    for (const QString &file : files)
        if (std::optional<StagedNote> note = reading.read(file))
            notes << *note;
    return notes;
}
