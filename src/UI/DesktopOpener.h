#pragma once

#include <QString>

// Opens a file or a web address with the desktop's handler (xdg-open), as the window does for every link a
// page or a sheet hands over; end-to-end tests put a recording xdg-open first on PATH.
// Thread: main thread. Failure: none reported; a handler that is missing or fails leaves nothing opened.
void openWithDesktop(const QString &target);
