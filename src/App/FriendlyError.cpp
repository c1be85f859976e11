/*
 * Words errors for the user and takes keys out of text. message looks for the most telling type it
 * knows: file errors go through fileMessage by their C error number, a VeltError brings its own
 * sentence, and anything else falls back to what(). redactKeys works on its own, on any text.
 */
#include "App/FriendlyError.h"

#include "Platform/FileOps.h"
#include "Storage/SafeWrite.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>

namespace {

QString quotedName(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("the file");
    return u'\x201c' + QFileInfo(path).fileName() + u'\x201d';
}

// For a name that opens a sentence: "the file" becomes "The file", while a quoted name starts with
// a quotation mark and stays as it is.
QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

namespace FriendlyError {

QString fileMessage(int errorNumber, const QString &path)
{
    const QString name = quotedName(path);
    switch (errorNumber) {
    case EPERM:
    case EACCES:
        return QStringLiteral("Velt isn't allowed to change ") + name +
               QStringLiteral(". Check its permissions in the file manager (File ▸ Properties), then try again.");
    case ENOENT:
        return capitalised(name) + QStringLiteral(" couldn't be found. It may have been moved or deleted.");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("The disk is full. Free up some space, then try again.");
    case EROFS:
        return QStringLiteral("The disk holding ") + name + QStringLiteral(" is read-only, so Velt can't save there.");
    default:
        return FileOps::errorText(errorNumber);
    }
}

QString message(const std::exception &error, const std::optional<QString> &)
{
    if (const auto *failure = dynamic_cast<const SafeWrite::Failure *>(&error)) {
        // Told apart by kind, before any error number is looked at; a page (".md") gets the advice
        // to copy the text, since unsaved typing is at stake.
        if (failure->kind() == SafeWrite::Failure::Kind::readOnly) {
            if (failure->path().endsWith(QLatin1String(".md")))
                return QStringLiteral("This page is read-only, so your changes weren't saved. Copy your text before "
                                      "closing.");
            return u'\x201c' + QFileInfo(failure->path()).fileName() +
                   QStringLiteral("\x201d is read-only, so it wasn't changed.");
        }
        return fileMessage(failure->errorNumber(), failure->path());
    }
    if (const auto *fileError = dynamic_cast<const FileError *>(&error))
        return fileMessage(fileError->errorNumber(), fileError->path());
    if (const auto *velt = dynamic_cast<const VeltError *>(&error))
        return velt->sentence();
    return QString::fromUtf8(error.what());
}

} // namespace FriendlyError

namespace KeyFormats {

QString redactKeys(const QString &text, const QStringList &also)
{
    // The shapes of the keys our back ends issue: prefixed secret keys, Google keys and bearer tokens.
    static const QRegularExpression keys(QStringLiteral(
        R"((?:\b(?:sk|pk|rk|xai|gsk)-[A-Za-z0-9_\-]{16,})|(?:\bAIza[0-9A-Za-z_\-]{30,})|)"
        R"((?:(?<=Bearer )[A-Za-z0-9._~+/\-]{16,}=*))"));
    QString result = text;
    // The given secrets go first, as whole strings. Were the patterns first, they could replace
    // just a part of such a secret, and the rest would no longer match and would stay readable.
    for (const QString &secret : also)
        if (!secret.isEmpty())
            result.replace(secret, QStringLiteral("[key removed]"));
    // Only the token after "Bearer " is replaced, the word itself stays. The patterns ask for a
    // minimum length, so a short "sk-abc" is left alone.
    result.replace(keys, QStringLiteral("[key removed]"));
    return result;
}

} // namespace KeyFormats
