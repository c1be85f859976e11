#pragma once

#include <QString>

// The application's own crash report. Linux keeps no per-user crash log that could be read back at the next
// start (and a core file holds note text), so a fatal signal writes a short text report into
// `folder()`: a header line, `{"procPath":…,"signal":…}`, the stack's frames as the C library names them and,
// under "Application Specific Information:", the last qFatal or std::terminate text. Everything is prepared
// by `install`; the handler itself only opens, writes and closes, then lets the signal end the process as it
// would have, so the exit status stays the signal's.
// Thread: `install` and `stillInstalled` on the main thread (the handler runs on whichever thread faulted).
// Failure: a folder that cannot be made, or a disk that refuses the write, leaves no report; the process still
// dies by its signal, and the handler never blocks, allocates or locks.
namespace CrashWriter {
// "$XDG_STATE_HOME/Velt/CrashReports" (without the variable, "~/.local/state/Velt/CrashReports").
QString folder();
// Makes the folder (0700) and installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack, a Qt message handler that keeps the last fatal text (then hands on to the one before) and a
// terminate handler that does the same. Once more, after the event loop has started, it checks that nothing
// replaced them (the web engine starts its own machinery) and logs a line if something did. Answers whether
// all five handlers are ours now.
bool install();
// Whether each of the five signals still reaches the writer.
bool stillInstalled();
// The report's text with the C++ names of its frames demangled ("_ZN3Foo3barEv" → "Foo::bar()").
QString demangled(const QString &text);
} // namespace CrashWriter
