/*
 * Turns C error numbers into text. errnoReason gives the clause a user reads, and errnoDetails
 * gives the line a developer reads; both take the platform's own wording from FileOps::errorText,
 * the first just for numbers it has no clause for. VeltError stores finished text and works
 * nothing out later.
 */
#include "Platform/Error.h"

#include "Platform/FileOps.h"

#include <cerrno>

// The members are set in the order the class declares them, so m_utf8 is encoded from the filled
// m_sentence and not from the moved-from parameter. Keeping the bytes as a member lets what()
// return a pointer that lasts as long as the error.
VeltError::VeltError(QString sentence, QString details)
    : m_sentence(std::move(sentence)), m_details(std::move(details)), m_utf8(m_sentence.toUtf8())
{
}

QString errnoReason(int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permission was denied");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    case ENOSPC:
        return QStringLiteral("the disk is full");
    case EDQUOT:
        return QStringLiteral("your share of the disk is used up");
    case ENOENT:
        return QStringLiteral("the file or its folder no longer exists");
    case ENOTDIR:
        return QStringLiteral("a file stands where a folder was expected");
    case EISDIR:
        return QStringLiteral("a folder stands where a file was expected");
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("something with that name is already there");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long for the disk");
    case EXDEV:
        return QStringLiteral("it would have to move to another disk");
    case EIO:
        return QStringLiteral("the disk reported a read or write error");
    case ELOOP:
        return QStringLiteral("its symbolic links go round in a loop");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many files are open at once");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("another program is using it");
    case EFBIG:
        return QStringLiteral("the file is too large for the disk");
    case ENOMEM:
        return QStringLiteral("the computer is out of memory");
    default: {
        QString text = FileOps::errorText(errorNumber);
        // The clause lands in mid-sentence, hence the small first letter; an empty text has no
        // first character to change.
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return text;
    }
    }
}

QString errnoDetails(const char *call, const QString &path, int errorNumber)
{
    QString text = QString::fromLatin1(call);
    if (!path.isEmpty())
        text += u' ' + path;
    return text + QStringLiteral(": errno ") + QString::number(errorNumber) + QStringLiteral(" (") +
           FileOps::errorText(errorNumber) + u')';
}
