/*
 * Builds the mails that go to the support address and hands them to the user's mail program.
 * `MailHandOff::compose` picks the route: `xdg-email` with a real attachment, or `xdg-open` with a
 * mailto address that holds the start of it. The answer comes through the `ended` callback. The
 * other functions supply what such a mail needs: version and computer model, text with the home
 * folder replaced, the private file to attach and the text to copy when no program took the mail.
 */
#include "App/Feedback/Feedback.h"

#include "App/Core/AppLog.h"
#include "Platform/KeyFormats.h"
#include "Platform/ProgramHandOver.h"
#include "Platform/ProductSite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

// A URL query's characters, less those that would split the query or end it.
QString encoded(const QString &text)
{
    // "&", "=", "+", "?" and "#" are left out on purpose, so "a&b=c" becomes "a%26b%3Dc" and stays
    // one value.
    static const QByteArray allowed = QByteArrayLiteral("!$'()*,-./:;@_~");
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(allowed));
}

// Every line end becomes one CR LF: a body that already holds CR LF must not gain a second CR.
QString withMailLineEnds(QString text)
{
    // The order matters: all line ends become LF first, then each LF becomes CR LF. "a\r\nb\rc"
    // turns into "a\nb\nc" and then "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

// How much of an attachment a mailto address carries: mail programs refuse much longer addresses.
constexpr qsizetype kMailtoAttachmentChars = 6000;

// A mail program that keeps running holds the new message: after this long it has taken it.
constexpr std::chrono::milliseconds kFailsWithin{3000};

} // namespace

namespace Feedback {

QString supportAddress() { return QStringLiteral("support@") + ProductSite::host(); }

std::optional<QUrl> mailtoURL(const QString &subject, const QString &body)
{
    const QString text = QStringLiteral("mailto:") + supportAddress() + QStringLiteral("?subject=") + encoded(subject)
                         + QStringLiteral("&body=") + encoded(withMailLineEnds(body));
    // Strict mode makes a malformed address invalid instead of repairing it, and the caller then
    // gets none.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString appVersion() { return BuildFacts::compiled().text(); }

// The folder is matched literally, dots included. With Unicode properties on, an accented letter
// counts as a name's character too, so "/home/ann" is left alone inside "/home/anné".
QString withHomeReplaced(const QString &text, const QString &home, const QString &replacement)
{
    QString folder = home;
    // A home given as "/home/ann/" must also match where no slash follows. A home of "/" ends up
    // empty, and the text is returned as it is, since an empty pattern would match between all
    // characters.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.isEmpty())
        return text;
    // A name's character just before or after it means another folder that only contains the home's path.
    const QRegularExpression whole(QStringLiteral(R"((?<![\w.\-/]))") + QRegularExpression::escape(folder)
                                       + QStringLiteral(R"((?![\w.\-]))"),
                                   QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    return out.replace(whole, replacement);
}

QString withHomeAsTilde(const QString &text, const QString &home)
{
    return withHomeReplaced(text, home, QStringLiteral("~"));
}

QString computerModel(const QString &productNameFile)
{
    QFile file(productNameFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // At most 256 bytes are read, and the name ends at the first NUL byte if there is one.
    // Trimming drops the line end, so a file of nothing but blanks also gives "unknown".
    const QByteArray raw = file.read(256);
    const QString model = QString::fromUtf8(raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0'))).trimmed();
    return model.isEmpty() ? QStringLiteral("unknown") : model;
}

QString computerModel() { return computerModel(QStringLiteral("/sys/devices/virtual/dmi/id/product_name")); }

// The redaction runs over the finished body, so it covers the message and the AI's name as well. A
// home folder in `message` is not replaced here: the caller does that first, as the feedback card
// does.
MailDraft email(const QString &aiType, const QString &message)
{
    const QString body = QStringLiteral("Hello Velt team,\n\n") + message
                         + QStringLiteral("\n\n\n— About this device —\nVelt version: ") + appVersion()
                         + QStringLiteral("\nLinux: ") + QSysInfo::prettyProductName()
                         + QStringLiteral("\nComputer model: ") + computerModel() + QStringLiteral("\nAI connection: ")
                         + aiType;
    return {QStringLiteral("Velt feedback"), KeyFormats::redact(body)};
}

// The start function keeps a reference to `clock`, which must therefore outlive the returned
// hand-off and its copies.
MailHandOff MailHandOff::system(Clock &clock)
{
    return {
        .findProgram = [](const QString &name) { return QStandardPaths::findExecutable(name); },
        .start =
            [&clock](const QString &program, const QStringList &arguments, QObject *owner,
                     std::function<void(bool taken)> ended) {
                handOverToProgram(program, arguments, kFailsWithin, clock, owner, std::move(ended));
            },
    };
}

void MailHandOff::compose(const MailDraft &draft, const QString &attachment, QObject *owner,
                          std::function<void(bool taken)> ended) const
{
    // Preferred because it takes a file to attach. Once it is found there is no second try through
    // `xdg-open`, even if it reports that the mail was not taken.
    if (const QString program = findProgram(QStringLiteral("xdg-email")); !program.isEmpty()) {
        QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), draft.subject,
                              QStringLiteral("--body"), draft.body};
        if (!attachment.isEmpty())
            arguments << QStringLiteral("--attach") << attachment;
        arguments << supportAddress();
        start(program, arguments, owner, std::move(ended));
        return;
    }
    QString body = draft.body;
    if (!attachment.isEmpty()) {
        // An attachment that cannot be read adds no text, and the mail still goes out. The limit
        // counts the attachment's characters before percent-encoding; the draft's own body is not
        // cut.
        QFile file(attachment);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        body += QStringLiteral("\n\n") + text.left(kMailtoAttachmentChars);
    }
    const QString opener = findProgram(QStringLiteral("xdg-open"));
    const std::optional<QUrl> url = mailtoURL(draft.subject, body);
    // Here `ended` runs before `compose` returns, so a caller has to set its waiting state before
    // the call, not after it.
    if (opener.isEmpty() || !url) {
        qCWarning(lcApp) << "No mail went out: neither xdg-email nor xdg-open is installed, or the mail makes no address";
        ended(false);
        return;
    }
    // Fully encoded, so that the escapes made by `mailtoURL` reach the program intact.
    start(opener, {url->toString(QUrl::FullyEncoded)}, owner, std::move(ended));
}

QString noMailAppSentence()
{
    return QStringLiteral("No mail app took the e-mail. Copy it instead and send it to ") + supportAddress() + u'.';
}

QString copyText(const MailDraft &draft, const QString &attached)
{
    QString text = QStringLiteral("To: ") + supportAddress() + QStringLiteral("\nSubject: ") + draft.subject
                   + QStringLiteral("\n\n") + draft.body;
    if (!attached.isEmpty())
        text += QStringLiteral("\n\n") + attached;
    return text;
}

QString writeAttachment(const QString &folder, const QString &name, const QString &text)
{
    // On a folder the execute right is the right to enter it; without it the owner could not open
    // the files inside.
    constexpr QFileDevice::Permissions kOwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // Missing parents are made with the usual rights and the last folder with the private ones.
    // `isDir` also accepts a link to a folder, so links are refused before the rights are set,
    // which would otherwise change the link's target. A folder that already exists is closed to
    // others too.
    const QFileInfo where(folder);
    // Made private from the start: a folder that is made first and closed after is open to others meanwhile.
    const bool made = where.isDir() || (QDir().mkpath(where.absolutePath()) && QDir().mkdir(folder, kOwnerOnly));
    if (!made || where.isSymLink() || !QFile::setPermissions(folder, kOwnerOnly)) {
        qCWarning(lcApp, "Report for the mail: couldn't make the private folder %s", qPrintable(folder));
        return {};
    }
    const QString path = QDir(folder).filePath(name);
    // The text goes to a temporary file that takes the final name on commit, so a failed write
    // leaves an earlier report of that name whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        qCWarning(lcApp, "Report for the mail: couldn't write %s (%s)", qPrintable(path),
                  qPrintable(file.errorString()));
        return {};
    }
    return path;
}

// Names the folder without making it; `writeAttachment` does that.
QString attachmentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Velt/Mail");
}

} // namespace Feedback
