// Any bytes as the parts of a Word package: the body, its relationships, the core properties and one
// picture, each of them hostile. Reading must end without a crash, write nothing outside its work folder,
// and name every picture with a plain file name, once.

#include "FuzzInput.h"
#include "Import/WordReader.h"
#include "Support/ZipFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <cstdint>

namespace {

// The input cut at NUL bytes; a part that isn't there is empty.
QList<QByteArray> parts(const QByteArray &input)
{
    QList<QByteArray> cut = input.split('\0');
    while (cut.size() < 4)
        cut << QByteArray();
    return cut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> part = parts(input.mid(1));
    const uint8_t shape = size > 0 ? data[0] : 0;
    // Most inputs get the body's frame, so the fuzzer spends its time inside paragraphs and tables.
    const QByteArray body = (shape & 1) ? "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                                          "2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
                                          "2006/relationships\"><w:body>" + part[0] + "</w:body></w:document>"
                                        : part[0];
    const QByteArray rels = (shape & 2) ? "<Relationships>" + part[1] + "</Relationships>" : part[1];
    QList<ZipFiles::Entry> entries{{"word/document.xml", body},
                                   {"word/_rels/document.xml.rels", rels},
                                   {"docProps/core.xml", part[2]},
                                   {"word/media/image1.png", part[3]}};
    if (shape & 4)
        entries << ZipFiles::Entry{"word/media/linked", {}, AE_IFLNK, "/etc/passwd"};

    QTemporaryDir dir;
    const QString file = dir.filePath("a.docx");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(ZipFiles::makeZip(entries)) < 0)
        fuzzFail(QStringLiteral("the package couldn't be written"));
    out.close();
    const QString work = QDir(dir.filePath("work")).absolutePath();
    try {
        const WordReader::Result result = WordReader::read(file, work);
        QSet<QString> names;
        for (const StagedNote::Attachment &image : result.images) {
            if (image.name.isEmpty() || image.name.contains(u'/') || image.name == u"." || image.name == u"..")
                fuzzFail(QStringLiteral("a picture's name is no plain file name: ") + image.name);
            if (names.contains(image.name.toLower()))
                fuzzFail(QStringLiteral("two pictures share a name: ") + image.name);
            names.insert(image.name.toLower());
            if (!image.dataFile.startsWith(work + u'/'))
                fuzzFail(QStringLiteral("a picture waits outside the work folder: ") + image.dataFile);
        }
    } catch (const NoteImporter::ImportError &) {
    }
    const QStringList beside = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (beside != QStringList{QStringLiteral("a.docx")} &&
        beside != QStringList({QStringLiteral("a.docx"), QStringLiteral("work")}))
        fuzzFail(QStringLiteral("something was written beside the work folder: ") + beside.join(u' '));
    return 0;
}
