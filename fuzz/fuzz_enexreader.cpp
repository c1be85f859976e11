// Any bytes as an Evernote export: reading must end without a crash, write nothing outside the work folder,
// and give every note a title and attachments with plain names, unique in the note, whose bytes are there.

#include "FuzzInput.h"
#include "Import/EvernoteReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("input.enex"));
    const QString work = dir.filePath(QStringLiteral("work"));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            fuzzFail(QStringLiteral("the input could not be written"));
    }
    QStringList issues;
    const QList<StagedNote> notes = EvernoteReader::read({input}, work, issues);
    const QStringList beside = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : beside)
        if (name != u"input.enex" && name != u"work")
            fuzzFail(QStringLiteral("something was written outside the work folder: ") + name);
    for (const StagedNote &note : notes) {
        if (note.title.isEmpty())
            fuzzFail(QStringLiteral("a note has no title"));
        QSet<QString> names;
        for (const StagedNote::Attachment &attachment : note.attachments) {
            const QString &name = attachment.name;
            if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
                fuzzFail(QStringLiteral("an attachment name leaves its folder: ") + name);
            if (names.contains(name.toLower()))
                fuzzFail(QStringLiteral("two attachments share a name: ") + name);
            names.insert(name.toLower());
            if (!attachment.dataFile.isEmpty() &&
                (!attachment.dataFile.startsWith(work + u'/') || !QFileInfo(attachment.dataFile).isFile()))
                fuzzFail(QStringLiteral("an attachment's bytes are not in the work folder: ") + attachment.dataFile);
        }
    }
    return 0;
}
