#pragma once

#include "Platform/BuildFacts.h"
#include "Platform/Clock.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

// A mail ready for the user's mail program.
struct MailDraft {
    QString subject;
    QString body;
};

// The small helpers every report that goes to the team by e-mail relies on: the support address, the
// mailto address of a draft, the application's version text, the computer's model, the feedback mail, the
// home folder's scrub and the hand-off to the mail program with its attachment.
// Thread: any, but a hand-off on the main thread. Failure: none thrown; a fact that cannot be read has its
// fallback word, an attachment that cannot be written is an empty path (logged in "velt.app"), and a mail no
// program took is the hand-off's answer.
namespace Feedback {
QString supportAddress();
// "mailto:<support>?subject=…&body=…", every character outside a URL query's set (and "&", "=", "+", "?",
// "#") percent-encoded; the body's line ends become CR LF, once. None when no valid address results.
std::optional<QUrl> mailtoURL(const QString &subject, const QString &body);
// This build's `BuildFacts::text`, the one version every report and help mail names.
QString appVersion();
// The machine's model as the firmware names it, "unknown" when there is no such file or it is empty.
QString computerModel(const QString &productNameFile);
QString computerModel();
// `text` with the home folder written "~" wherever it is a whole folder: "/home/ann/x" and "/home/ann", but
// not "/home/annabel/x" nor "/backup/home/ann", which the other homes' rule then covers.
QString withHomeAsTilde(const QString &text, const QString &home);
// The same, with `replacement` in place of the home ("/home/USER" where a person reads of another machine).
QString withHomeReplaced(const QString &text, const QString &home, const QString &replacement);
// "Velt feedback" and a body naming the device and the connected AI, with every key-shaped text removed.
MailDraft email(const QString &aiType, const QString &message);

// The one way a mail leaves for the user's mail program: `xdg-email` with the subject, the body and the
// attachment when it is on PATH, else a mailto address (the body followed by the start of the attachment)
// through `xdg-open`. Whether a mail program took it is known only from the program's end, so the answer
// comes later; a desktop with no mail program set up is common, and then the mail was not taken.
// The seams are the calls to the system, replaced in tests.
struct MailHandOff {
    // The program's path, empty when it is not installed.
    std::function<QString(const QString &name)> findProgram;
    // Runs the program; `ended` is told once whether it took the mail, and not once `owner` is gone.
    std::function<void(const QString &program, const QStringList &arguments, QObject *owner,
                       std::function<void(bool taken)> ended)>
        start;

    // The system's own calls (`handOverToProgram`); `clock` times the wait for a mail program that stays open.
    static MailHandOff system(Clock &clock = Clock::system());
    // `attachment` is a file path, or empty for none. `ended` is told once; false, at once, when neither
    // program is installed or no mailto address can be made.
    void compose(const MailDraft &draft, const QString &attachment, QObject *owner,
                 std::function<void(bool taken)> ended) const;
};

// Where a report's hand-off to the mail program stands, as its sheet shows it.
enum class MailHandOffState { none, waiting, notTaken };

// The sheets' sentence when no mail program took a report, beside their Copy button.
QString noMailAppSentence();
// What Copy puts on the clipboard instead: the address, the subject, the body and the attached text.
QString copyText(const MailDraft &draft, const QString &attached = {});
// Writes a report to attach as `name` in `folder`, a folder only the user may open (made so when it is not),
// never in the shared temporary folder, where another local user could put a file of that name first.
// The file's path, or empty (logged in "velt.app") when it could not be written.
QString writeAttachment(const QString &folder, const QString &name, const QString &text);
// The application's own folder for mail attachments, in the user's cache folder.
QString attachmentsFolder();
} // namespace Feedback
