// The PDF printing program: prints one staged export document with the web engine, off screen, into a PDF
// file, so the application's window never holds the printed bytes' hand-over.
//   velt-pdf [--load-timeout-ms N] DOCUMENT.html OUTPUT.pdf
// Exit status 0 when the PDF is written; otherwise 1, and the last line on standard error says why.
#include "Editor/WebPDFRenderer.h"
#include "Platform/Clock.h"
#include "Platform/ThreadPriority.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cstdio>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int failWith(const QString &sentence)
{
    std::fprintf(stderr, "%s\n", qPrintable(sentence));
    return 1;
}

// Nothing of this program ever shows, it needs no graphics card, and only its own last line matters on
// standard error.
void prepareWebEngine()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    for (const char *flag : {"--disable-gpu", "--log-level=3"})
        if (!flags.contains(QByteArray(flag).split('=').constFirst()))
            flags += (flags.isEmpty() ? "" : " ") + QByteArray(flag);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    QLoggingCategory::setFilterRules(QStringLiteral("js=false\nqt.webenginecontext.debug=false\n"
                                                    "qt.webenginecontext.info=false\nvelt.editor.warning=false"));
    // The web engine's sandbox refuses to start as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace

int main(int argc, char *argv[])
{
    // A print is background work: it and the engine processes it starts (which inherit this) give way to the
    // application's window when processors are short, instead of taking every core while the user works.
    lowerThisProcessAsASession(QThread::LowPriority);
    // Out of the application's session the terminal's interrupt no longer reaches it: it ends with the
    // application instead.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    prepareWebEngine();
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    qint64 loadTimeout = 120000;
    if (arguments.size() >= 2 && arguments.constFirst() == QLatin1String("--load-timeout-ms")) {
        loadTimeout = std::max<qint64>(1, arguments.at(1).toLongLong());
        arguments = arguments.mid(2);
    }
    if (arguments.size() != 2)
        return failWith(QStringLiteral("usage: velt-pdf [--load-timeout-ms N] DOCUMENT.html OUTPUT.pdf"));

    // Read where it lies, in the caller's private folder: a copy staged here would outlive this program when it
    // is killed mid-print, the exported notes with it.
    QFile document(arguments.at(0));
    if (!document.open(QIODevice::ReadOnly))
        return failWith(QStringLiteral("reading the document %1: %2").arg(document.fileName(), document.errorString()));
    document.close();

    WebPDFRenderer printer(Clock::system(), std::chrono::milliseconds(loadTimeout));
    int status = 1;
    printer.printFile(arguments.at(0), arguments.at(1))
        .then(&app, [&] {
            status = 0;
            app.quit();
        })
        .onFailed(&app, [&](const VeltError &error) {
            status = failWith(error.details());
            app.quit();
        });
    app.exec();
    return status;
}
