#include "App/Feedback/CrashReporter.h"

#include "App/Core/AppLog.h"
#include "App/Core/AppServices.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"
#include "App/Feedback/FeedbackOutbox.h"
#include "App/Feedback/FeedbackPayloads.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "Platform/BuildFlavor.h"
#include "Platform/Clock.h"
#include "Platform/CrashWriter.h"
#include "Platform/Graphemes.h"
#include "Platform/OffThread.h"
#include "Platform/ProgramHandOver.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"
#include "Storage/LibraryStore.h"

#include <QDir>
#include <QLocale>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// The modification date of the newest report already dealt with, to the millisecond.
const Setting<QString> lastSeenSetting{"crash.lastSeen", {}};

const QString kTooLong = QStringLiteral("The report is too long to send this way.");
const QString kRefused = QStringLiteral("Velt's crash report service couldn't accept it.");

} // namespace

CrashReporter::User CrashReporter::User::current()
{
    User user{QDir::homePath(), {}, {}};
    if (const passwd *entry = ::getpwuid(::getuid())) {
        user.login = QString::fromLocal8Bit(entry->pw_name);
        user.fullName = QString::fromLocal8Bit(entry->pw_gecos ? entry->pw_gecos : "").section(u',', 0, 0).trimmed();
    }
    return user;
}

CrashReporter::Options CrashReporter::Options::standard()
{
    Options options;
    options.reportsDirectory = CrashWriter::folder();
    return options;
}

qsizetype CrashReporter::longestReport() { return FeedbackPayloads::kCrashReportChars; }

QString CrashReporter::shownText(const Report &report) { return Graphemes::first(report.text, shownCharacters); }

QString CrashReporter::whatIsSent(const Report &report)
{
    const QString removed = QStringLiteral("It goes to Velt's crash report service, with the app version and Linux "
                                           "version. Personal folder names, your name, keys and any note text are "
                                           "removed first. ");
    const qsizetype characters = Graphemes::count(report.text);
    if (characters <= shownCharacters)
        return removed + QStringLiteral("This is exactly what's sent:");
    const QLocale english(QLocale::English);
    return removed + QStringLiteral("This is exactly what's sent, though only its first %1 of %2 characters are "
                                    "shown here:")
                         .arg(english.toString(shownCharacters), english.toString(characters));
}

std::optional<QString> CrashReporter::statusLine(const ReportSendState &state)
{
    if (state.is<ReportSendState::Sent>())
        return QStringLiteral("Sent — thanks!");
    if (state.is<ReportSendState::Kept>())
        return QStringLiteral("Couldn't send it right now. Velt will try again by itself.");
    if (const auto *turnedDown = std::get_if<ReportSendState::TurnedDown>(&state.value))
        return turnedDown->sentence;
    return std::nullopt;
}

CrashReporter *CrashReporter::build(AppModel &model, AppServices &services, FeedbackOutbox *outbox, QObject *parent)
{
    auto *reporter = new CrashReporter(services, &model.library(), outbox, Options::standard(), parent);
    reporter->registerWith(services);
    return reporter;
}

CrashReporter::CrashReporter(AppServices &services, LibrarySession *library, FeedbackOutbox *outbox,
                             Options options, QObject *parent)
    : QObject(parent),
      m_services(services),
      m_prefs(services.prefs),
      m_library(library),
      m_outbox(outbox),
      m_options(std::move(options))
{
    // The sheet closed by the window (Escape, its close button) ends the offer as "Done" does.
    connect(&services.sheets, &SheetHost::shownChanged, this, [this] {
        if (m_pending && !m_services.sheets.isRequested(QString::fromLatin1(sheetID)))
            close();
    });
}

// A mail program still running holds the user's new message: it outlives the reporter.
CrashReporter::~CrashReporter() { letProgramsOutlive(this); }

void CrashReporter::registerWith(AppServices &services)
{
    services.sheets.add({.id = QString::fromLatin1(sheetID), .title = QStringLiteral("Velt Quit Unexpectedly"),
                         .priority = 40});
    // Before the outbox starts: a report sent at once then goes out ahead of what waited there.
    services.lifecycle.addFirstStartStep(QStringLiteral("crash report"), [this] { checkAtLaunch(); });
}

std::optional<CrashLogs::Found> CrashReporter::newestCrashLog() const
{
    return CrashLogs::newest(m_options.reportsDirectory, m_options.buildTree);
}

bool CrashReporter::fromBuildFolder(const QString &file) const
{
    return CrashLogs::fromBuildFolder(file, m_options.buildTree);
}

std::optional<QDateTime> CrashReporter::lastSeen() const
{
    const std::optional<QString> stored = lastSeenSetting.stored(m_prefs);
    const QDateTime date = stored ? QDateTime::fromString(*stored, Qt::ISODateWithMs) : QDateTime();
    return date.isValid() ? std::optional(date) : std::nullopt;
}

void CrashReporter::remember(const QDateTime &date)
{
    lastSeenSetting.write(m_prefs, date.toUTC().toString(Qt::ISODateWithMs));
}

FeedbackOutbox &CrashReporter::outbox()
{
    if (!m_outbox)
        m_outbox = new FeedbackOutbox(FeedbackOutbox::defaultDirectory(), FeedbackPayloads::endpoint(),
                                      m_services.clock, {}, this);
    return *m_outbox;
}

QString CrashReporter::libraryRoot() const { return m_library ? m_library->store().root() : QString(); }

CrashReporter::Scrubber CrashReporter::scrubber() const
{
    Scrubber scrubber;
    scrubber.home = m_options.user.home;
    scrubber.names = {m_options.user.fullName, m_options.user.login};
    if (m_library) {
        scrubber.root = libraryRoot();
        // The snapshot itself, not a copy: its titles and pages are taken off the main thread.
        scrubber.library = m_library->sharedSnapshot();
    }
    return scrubber;
}

QFuture<void> CrashReporter::checkAtLaunch()
{
    if (BuildFlavor::appStore())
        return QtFuture::makeReadyFuture();
    const std::optional<CrashLogs::Found> log = newestCrashLog();
    const std::optional<QDateTime> seen = lastSeen();
    if (!log || !seen) {
        // The first launch that looks: what is there now was before the user could be asked.
        remember(log ? log->date : m_services.clock.now());
        return QtFuture::makeReadyFuture();
    }
    if (log->date <= *seen)
        return QtFuture::makeReadyFuture();
    const QString root = libraryRoot();
    return OffThread::run(
        this,
        [scrubber = scrubber(), file = log->file, root] {
            // Scrubbed before it is cut, so that no path or line is cut in half; a few times what is sent is
            // enough for that, and keeps a huge report from holding the scrub for minutes.
            // Frames are named in C++ before the scrub, so that a name never hides a title in its mangling.
            const QString raw = CrashWriter::demangled(CrashLogs::read(file, 4 * longestReport()));
            return FeedbackPayloads::crash(scrubber.run(raw), root).crashReport;
        },
        [this, log = *log](QString text) {
            Report report{log.file, std::move(text), log.date};
            if (GeneralSettings::alwaysSendCrashes.read(m_prefs)) {
                send(report);
                return;
            }
            setSendState({ReportSendState::Editing{}});
            setPending(std::move(report));
        });
}

QFuture<void> CrashReporter::send(const Report &report)
{
    remember(report.date);
    setSendState({ReportSendState::Sending{}});
    FeedbackPayloads::Crash payload = FeedbackPayloads::crash(report.text, libraryRoot());
    // The text the user was shown is the text that goes.
    payload.crashReport = report.text;
    const QByteArray body = FeedbackPayloads::json(payload);
    m_submitted = body;
    return OffThread::then(this, outbox().deliver(body),
                           [this](FeedbackOutbox::Outcome outcome) {
                               setSendState(ReportSendState::after(outcome, [](const QString &error) {
                                   return error == QLatin1String("too_large") ? kTooLong : kRefused;
                               }));
                           });
}

QFuture<void> CrashReporter::sendAlways()
{
    GeneralSettings::alwaysSendCrashes.write(m_prefs, true);
    if (!m_pending)
        return QtFuture::makeReadyFuture();
    return send(*m_pending);
}

void CrashReporter::dontSend()
{
    if (m_sendState.is<ReportSendState::Sending>())
        return;
    if (m_pending)
        remember(m_pending->date);
    setPending(std::nullopt);
}

void CrashReporter::close()
{
    if (m_pending)
        remember(m_pending->date);
    setPending(std::nullopt);
    setSendState({ReportSendState::Editing{}});
    setMailState(Feedback::MailHandOffState::none);
}

MailDraft CrashReporter::mail()
{
    return {QStringLiteral("Velt crash report"),
            QStringLiteral("Velt closed unexpectedly. The crash report is attached (personal folder names and any "
                           "note text removed).\n\nVelt version: ")
                + Feedback::appVersion() + QStringLiteral("\nLinux: ") + QSysInfo::prettyProductName()
                + QStringLiteral("\nComputer model: ") + Feedback::computerModel()};
}

void CrashReporter::emailInstead(const Report &report)
{
    if (m_mailState == Feedback::MailHandOffState::waiting)
        return;
    const QString attachment =
        Feedback::writeAttachment(m_options.attachments, QStringLiteral("Velt-crash-report.txt"), report.text);
    if (attachment.isEmpty()) {
        // A mail that says the report is attached must carry it: Copy is the road left.
        setMailState(Feedback::MailHandOffState::notTaken);
        return;
    }
    setMailState(Feedback::MailHandOffState::waiting);
    // The copy waiting in the outbox is the report's only other road: it goes only once a mail program took it.
    const std::optional<QByteArray> submitted = m_submitted;
    m_options.mail.compose(mail(), attachment, this, [this, submitted, date = report.date](bool taken) {
        const bool stillOffered = m_pending && m_pending->date == date;
        if (!taken) {
            // The outbox keeps its copy; the sheet, while it stands, says why and offers Copy.
            if (stillOffered)
                setMailState(Feedback::MailHandOffState::notTaken);
            return;
        }
        if (submitted)
            outbox().withdraw(*submitted);
        remember(date);
        if (stillOffered)
            close();
    });
}

void CrashReporter::setPending(std::optional<Report> report)
{
    if (m_pending == report)
        return;
    m_pending = std::move(report);
    m_services.sheets.setRequested(QString::fromLatin1(sheetID), m_pending.has_value());
    Q_EMIT pendingChanged();
}

void CrashReporter::setMailState(Feedback::MailHandOffState state)
{
    if (m_mailState == state)
        return;
    m_mailState = state;
    Q_EMIT mailStateChanged();
}

void CrashReporter::setSendState(ReportSendState state)
{
    if (m_sendState == state)
        return;
    m_sendState = std::move(state);
    Q_EMIT sendStateChanged();
}
