#pragma once

#include "Platform/LinuxWordings.h"

#include <QString>

#include <functional>

// Opens a file or a web address with the desktop's handler (xdg-open), as the window does for every link a
// page or a sheet hands over; end-to-end tests put a recording xdg-open first on PATH.
// Thread: main thread. Failure: none reported; a handler that is missing or fails leaves nothing opened.
void openWithDesktop(const QString &target);

// Starts a program apart from Velt; false when it could not be started (not installed).
using ProgramStarter = std::function<bool(const LinuxWordings::Program &program)>;
bool startDetachedProgram(const LinuxWordings::Program &program);
// Starts the first of `programs` that starts, for a place one desktop opens with one program and another with
// another; false when none did (the caller logs it: nothing more can be done).
bool startFirstOf(const QList<LinuxWordings::Program> &programs, const ProgramStarter &start = &startDetachedProgram);
