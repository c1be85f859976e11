#pragma once

#include "App/Feedback/CrashLogs.h"
#include "App/Feedback/CrashScrubber.h"
#include "App/Feedback/Feedback.h"
#include "App/Feedback/ReportSendState.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class AppModel;
struct AppServices;
class FeedbackOutbox;
class LibrarySession;
class Prefs;

// Notices at launch that Velt crashed since the last launch (a newer report of the crash writer), scrubs the
// report off the main thread and offers it: sent at once when the user chose to always send, else the pending
// report the crash sheet shows until the user sends it, refuses it or mails it instead. Sending goes through
// the feedback outbox, mailing through the one e-mail hand-off; a report the user never answered is offered
// again at the next launch, one answered never.
// Thread: main thread only; the reading and scrubbing run off it. Failure: none thrown; an unreadable report
// is skipped or read as empty text (logged in "velt.app"), and a send's failure is its `sendState`.
class CrashReporter : public QObject {
    Q_OBJECT
public:
    struct Report {
        QString file;
        // Scrubbed and cut to what the service takes: the text shown is the text sent.
        QString text;
        QDateTime date;
        bool operator==(const Report &) const = default;
    };
    using Scrubber = CrashScrubber;

    // Who the user is, for the scrub.
    struct User {
        QString home;
        QString login;
        QString fullName;
        // The login and the first field of the full name from the password database, the home folder.
        static User current();
    };
    struct Options {
        // Where the crash writer leaves its reports.
        QString reportsDirectory;
        // A crash of a program run from here is not offered.
        QString buildTree = CrashLogs::compiledBuildTree();
        User user = User::current();
        // How a mailed report reaches the user's mail program.
        Feedback::MailHandOff mail = Feedback::MailHandOff::system();
        // Where the report to attach is written.
        QString attachments = Feedback::attachmentsFolder();
        static Options standard();
    };

    static constexpr const char *sheetID = "crashReport";
    // The text shown and sent, at most.
    static qsizetype longestReport();
    // What the sheet shows of the report: its first 20,000 characters.
    static constexpr qsizetype shownCharacters = 20000;
    static QString shownText(const Report &report);
    // The sheet's sentence on what goes, which says so when the text shown is only the start of it.
    static QString whatIsSent(const Report &report);
    // The sheet's status line: none while asking, else the outcome's sentence.
    static std::optional<QString> statusLine(const ReportSendState &state);

    // `library` may be null (no library: the scrub has no titles, pages or root); `outbox` too (a report then
    // goes through an outbox of the reporter's own, on the same folder).
    CrashReporter(AppServices &services, LibrarySession *library, FeedbackOutbox *outbox,
                  Options options = Options::standard(), QObject *parent = nullptr);
    ~CrashReporter() override;
    // The application's reporter, registered.
    static CrashReporter *build(AppModel &model, AppServices &services, FeedbackOutbox *outbox, QObject *parent);
    // The sheet (replacing its placeholder) and the launch check, first of the start steps.
    void registerWith(AppServices &services);

    const std::optional<Report> &pending() const { return m_pending; }
    const ReportSendState &sendState() const { return m_sendState; }
    Feedback::MailHandOffState mailState() const { return m_mailState; }
    // The mail a report goes in, its text attached.
    static MailDraft mail();

    // Looks for a new report and, when there is one, starts scrubbing it; the result lands in `pending` (or
    // is sent when the user chose to always send). The returned future ends when that is done.
    QFuture<void> checkAtLaunch();
    std::optional<CrashLogs::Found> newestCrashLog() const;
    bool fromBuildFolder(const QString &file) const;
    // The date of the newest report already dealt with.
    std::optional<QDateTime> lastSeen() const;
    Scrubber scrubber() const;

    // The report to the feedback service through the outbox; the date is remembered as seen.
    QFuture<void> send(const Report &report);
    // Remembers to send every report without asking, and sends the pending one.
    QFuture<void> sendAlways();
    // Refuses the pending report (nothing while it is being sent).
    void dontSend();
    // Ends the offer: the pending report is remembered as seen and let go.
    void close();
    // Hands the report to the user's mail program instead. Only once a mail program took it is the copy
    // waiting in the outbox withdrawn and the offer ended; when none did, both stay and `mailState` says so.
    void emailInstead(const Report &report);

Q_SIGNALS:
    void pendingChanged();
    void sendStateChanged();
    void mailStateChanged();

private:
    void setPending(std::optional<Report> report);
    void setSendState(ReportSendState state);
    void setMailState(Feedback::MailHandOffState state);
    void remember(const QDateTime &date);
    QString libraryRoot() const;
    FeedbackOutbox &outbox();

    AppServices &m_services;
    Prefs &m_prefs;
    QPointer<LibrarySession> m_library;
    QPointer<FeedbackOutbox> m_outbox;
    Options m_options;
    std::optional<Report> m_pending;
    ReportSendState m_sendState;
    Feedback::MailHandOffState m_mailState = Feedback::MailHandOffState::none;
    std::optional<QByteArray> m_submitted;
};
