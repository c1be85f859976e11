#include "Platform/CrashWriter.h"

#include "Platform/PlatformLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 128;

// All of it is filled at install; the handler only reads it (apart from the frames, which it fills).
char g_path[PATH_MAX + 64];
char g_header[256];
char g_procPath[PATH_MAX * 6 + 32];
char g_lastWords[16 * 1024];
std::atomic<size_t> g_lastWordsLength{0};
void *g_frames[kMaxFrames];
// Overflowing the main thread's stack must still leave room to write the report.
alignas(16) char g_altStack[64 * 1024];
QtMessageHandler g_previousMessages = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

// Kept without empty lines: the reporter removes the lines under "Application Specific Information:" up to the
// first empty one, and a fatal text may quote the user's notes.
void keepLastWords(QByteArray text)
{
    text.replace("\r\n", "\n");
    while (text.contains("\n\n"))
        text.replace("\n\n", "\n");
    const size_t length = std::min(size_t(text.size()), sizeof g_lastWords - 1);
    g_lastWordsLength.store(0);
    std::memcpy(g_lastWords, text.constData(), length);
    g_lastWordsLength.store(length);
}

void writeAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return; // A full disk or a failing device: the rest of the report is lost, the signal still ends us.
        text += written;
        length -= size_t(written);
    }
}

void writeText(int fd, const char *text) { writeAll(fd, text, std::strlen(text)); }

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    }
    return "unknown";
}

void onFatalSignal(int signal)
{
    const int fd = ::open(g_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        writeText(fd, g_header);
        writeText(fd, g_procPath);
        writeText(fd, signalName(signal));
        writeText(fd, "\"}\n\nThread backtrace:\n");
        const int frames = ::backtrace(g_frames, kMaxFrames);
        ::backtrace_symbols_fd(g_frames, frames, fd);
        const size_t lastWords = g_lastWordsLength.load();
        if (lastWords > 0) {
            writeText(fd, "\nApplication Specific Information:\n");
            writeAll(fd, g_lastWords, lastWords);
            writeText(fd, "\n");
        }
        ::close(fd);
    }
    // SA_RESETHAND already put the default action back; the signal is blocked while its handler runs, so it is
    // let through before it is raised again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg)
        keepLastWords(message.toUtf8());
    if (g_previousMessages)
        g_previousMessages(type, context, message);
}

void onTerminate()
{
    QByteArray words = "std::terminate called";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &error) {
            words += QByteArray(" after an exception: ") + error.what();
        } catch (...) {
            words += " after an exception of an unknown type";
        }
    }
    keepLastWords(words);
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

QByteArray jsonEscaped(const QByteArray &text)
{
    QByteArray escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\', escaped += c;
        else if (static_cast<unsigned char>(c) < 0x20)
            escaped += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            escaped += c;
    }
    return escaped;
}

bool copyInto(char *target, size_t size, const QByteArray &text)
{
    if (size_t(text.size()) >= size)
        return false;
    std::memcpy(target, text.constData(), size_t(text.size()) + 1);
    return true;
}

bool handlersInPlace()
{
    for (const int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != &onFatalSignal)
            return false;
    }
    return true;
}

bool installHandlers()
{
    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        qCWarning(lcPlatform, "Crash reports: no alternate signal stack (%s); a stack overflow leaves no report",
                  std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = &onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    return handlersInPlace();
}

} // namespace

QString CrashWriter::folder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Velt/CrashReports");
}

bool CrashWriter::install()
{
    const QString folder = CrashWriter::folder();
    if (!QDir().mkpath(folder))
        qCWarning(lcPlatform, "Crash reports: couldn't make %s; a crash will leave no report", qPrintable(folder));
    else
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QDateTime started = QDateTime::currentDateTime();
    const QByteArray name = QStringLiteral("/Velt-%1-%2.crash")
                                .arg(started.toString(QStringLiteral("yyyy-MM-dd-HHmmss")))
                                .arg(QCoreApplication::applicationPid())
                                .toUtf8();
    char exe[PATH_MAX];
    const ssize_t exeLength = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const QByteArray procPath = exeLength > 0 ? QByteArray(exe, exeLength) : QByteArray("unknown");
    const bool prepared =
        copyInto(g_path, sizeof g_path, QFile::encodeName(folder) + name)
        && copyInto(g_header, sizeof g_header,
                    QByteArray(R"({"app_name":"Velt","bug_type":"crash","started":")")
                        + started.toString(Qt::ISODate).toUtf8() + R"(","pid":)"
                        + QByteArray::number(QCoreApplication::applicationPid()) + "}\n")
        && copyInto(g_procPath, sizeof g_procPath,
                    R"({"procPath":")" + jsonEscaped(procPath) + R"(","signal":")");
    if (!prepared) {
        qCWarning(lcPlatform, "Crash reports: the report's path is too long; no report will be written");
        return false;
    }
    // The first call loads the unwinder, which the handler could not do safely.
    ::backtrace(g_frames, kMaxFrames);
    g_previousMessages = qInstallMessageHandler(&onMessage);
    g_previousTerminate = std::set_terminate(&onTerminate);
    const bool installed = installHandlers();
    if (!installed)
        qCWarning(lcPlatform, "Crash reports: a fatal signal's handler couldn't be set; that crash will leave no report");
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [] {
            if (handlersInPlace())
                return;
            qCWarning(lcPlatform, "Crash reports: another handler replaced the crash writer's; putting it back");
            installHandlers();
        }, Qt::QueuedConnection);
    }
    return installed;
}

bool CrashWriter::stillInstalled() { return handlersInPlace(); }

QString CrashWriter::demangled(const QString &text)
{
    // backtrace_symbols names a frame "binary(symbol+0x1f) [0x…]".
    static const QRegularExpression symbol(QStringLiteral(R"(\((_Z[^()+\s]+)\+)"));
    QString result;
    qsizetype from = 0;
    for (auto it = symbol.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        int status = 0;
        char *plain = abi::__cxa_demangle(match.captured(1).toLatin1().constData(), nullptr, nullptr, &status);
        result += QStringView(text).mid(from, match.capturedStart(1) - from);
        result += status == 0 && plain ? QString::fromUtf8(plain) : match.captured(1);
        std::free(plain);
        from = match.capturedEnd(1);
    }
    result += QStringView(text).mid(from);
    return result;
}
