#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// What a build knows about itself: each fact is absent when the build was not given it.
struct BuildFacts {
    std::optional<QString> version;
    std::optional<QString> build;
    std::optional<QString> commit;

    // This build's own facts, fixed when it was compiled.
    static BuildFacts compiled();
};

// A mail ready for the user's mail program.
struct MailDraft {
    QString subject;
    QString body;
};

// The small helpers every report that goes to the team by e-mail relies on: the support address, the
// mailto address of a draft, the application's version text, the computer's model and the feedback mail.
// Thread: any. Failure: none; a fact that cannot be read has its fallback word.
namespace Feedback {
QString supportAddress();
// "mailto:<support>?subject=…&body=…", every character outside a URL query's set (and "&", "=", "+", "?",
// "#") percent-encoded; the body's line ends become CR LF, once. None when no valid address results.
std::optional<QUrl> mailtoURL(const QString &subject, const QString &body);
// "1.4 (212)" or "1.4 (212, abc123)"; "dev" and "-" stand in for a missing version and build.
QString appVersion(const BuildFacts &facts);
QString appVersion();
// The machine's model as the firmware names it, "unknown" when there is no such file or it is empty.
QString computerModel(const QString &productNameFile);
QString computerModel();
// "Velt feedback" and a body naming the device and the connected AI, with every key-shaped text removed.
MailDraft email(const QString &aiType, const QString &message);

// The one way a mail leaves for the user's mail program: `xdg-email` with the subject, the body and the
// attachment when it is on PATH, else a mailto address (the body followed by the start of the attachment)
// through the desktop's opener. The seams are the calls to the system, replaced in tests.
struct MailHandOff {
    // The program's path, empty when it is not installed.
    std::function<QString(const QString &name)> findProgram;
    // False when the program could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> start;
    // Opens an address with the desktop's handler.
    std::function<void(const QString &target)> open;

    // The system's own calls; the opener is xdg-open until the window hands over its own.
    static MailHandOff system();
    // `attachment` is a file path, or empty for none.
    void compose(const MailDraft &draft, const QString &attachment = {}) const;
};
} // namespace Feedback
