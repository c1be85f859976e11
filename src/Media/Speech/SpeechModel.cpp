/*
 * Names the parts of a speech model under one folder and checks, mostly by their opening bytes,
 * that they look usable before a decoder gets them.
 */
#include "Media/Speech/SpeechModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SpeechModel SpeechModel::installed()
{
    return inFolder(QStringLiteral(VELT_SPEECH_MODEL_DIR));
}

SpeechModel SpeechModel::inFolder(const QString &folder)
{
    const QDir dir(folder);
    // The grammar stays empty, which selects the language model.
    return {dir.filePath(QStringLiteral("en-us")), dir.filePath(QStringLiteral("cmudict-en-us.dict")),
            dir.filePath(QStringLiteral("en-us.lm.bin")), {}};
}

namespace {

QByteArray opening(const QString &path, qint64 length)
{
    QFile file(path);
    // A file that can't be opened reads as empty and so matches no signature.
    return file.open(QIODevice::ReadOnly) ? file.read(length) : QByteArray();
}

bool opensWith(const QString &path, std::initializer_list<const char *> signatures)
{
    // 32 bytes cover the longest signature, "Trie Language Model" with 19.
    const QByteArray start = opening(path, 32);
    for (const char *signature : signatures) {
        if (start.startsWith(signature))
            return true;
    }
    return false;
}

} // namespace

bool SpeechModel::isPresent() const
{
    const QDir acoustic(acousticModel);
    for (const char *part : {"means", "variances", "transition_matrices"}) {
        if (!opensWith(acoustic.filePath(QString::fromLatin1(part)), {"s3\n"}))
            return false;
    }
    if (!opensWith(acoustic.filePath(QStringLiteral("mdef")), {"BMDF", "0.3"}))
        return false;
    // A dictionary is plain text with no signature to look for, so being there and not empty must
    // do.
    if (!QFileInfo(dictionary).isFile() || QFileInfo(dictionary).size() == 0)
        return false;
    if (!grammar.isEmpty())
        return opensWith(grammar, {"#JSGF"});
    // The binary form, or the ARPA text form, whose header may follow comment lines.
    return opensWith(languageModel, {"Trie Language Model", "Darpa Trigram LM"})
           || opening(languageModel, 4096).contains("\\data\\");
}
