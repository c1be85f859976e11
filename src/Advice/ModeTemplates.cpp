/*
 * Gives the template text of a note type, from the user's file when it can be read and from the
 * built-in text otherwise. modeTemplate seeds before it opens the file, so a deleted one is back
 * in time for the read. Its early returns give the built-in text without the line break that
 * seeding adds.
 */
#include "Advice/ModeTemplates.h"

#include "Advice/AdviceLog.h"
#include "Platform/FileOps.h"
#include "Storage/SafeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace ModeTemplates {
namespace {

QString fileOf(NoteMode mode, const QString &dataFolder) { return folder(dataFolder) + u'/' + toRaw(mode) + u".md"; }

} // namespace

QString folder(const QString &dataFolder) { return dataFolder + QStringLiteral("/modes"); }

void seedModes(const QString &dataFolder)
{
    const QString modes = folder(dataFolder);
    if (const int error = FileOps::makePath(modes)) {
        qCWarning(lcAdvice).noquote() << "The note-type templates' folder could not be made:" << errnoDetails("mkdir", modes, error);
        return;
    }
    for (const NoteMode mode : allNoteModes()) {
        const QString file = fileOf(mode, dataFolder);
        // Skipped whatever the file holds: this keeps the user's edits, and a changed built-in
        // text does not reach a file written earlier.
        if (QFileInfo::exists(file))
            continue;
        // Caught inside the loop, so one file that fails does not keep the later types from being
        // written.
        try {
            SafeWrite::write(defaultTemplate(mode) + u'\n', file);
        } catch (const VeltError &error) {
            qCWarning(lcAdvice).noquote() << "A note-type template could not be written:" << error.sentence() << error.details();
        }
    }
}

QString modeTemplate(NoteMode mode, const QString &dataFolder)
{
    // Must come before seeding: an empty data folder would make the path "/modes", at the root of
    // the file system.
    if (dataFolder.isEmpty())
        return defaultTemplate(mode);
    seedModes(dataFolder);
    QFile file(fileOf(mode, dataFolder));
    if (!file.open(QIODevice::ReadOnly))
        return defaultTemplate(mode);
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself and may return part of the file, so the error is checked
    // before the bytes are used.
    if (file.error() != QFileDevice::NoError)
        return defaultTemplate(mode);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        qCWarning(lcAdvice).noquote() << "A note-type template is not UTF-8; its built-in text is used:" << file.fileName();
        return defaultTemplate(mode);
    }
    return text;
}

} // namespace ModeTemplates
