#pragma once

#include "Platform/Clock.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QObject;

// Gives a program what its command line carries (a mail program a new message) and tells `ended` once
// whether it took it: the program ended with status 0, or it still runs `failsWithin` after it started,
// as a mail program that stays open with the message does. The process is `owner`'s child, and `ended` is not
// told once `owner` is gone; an owner that may go first lets its programs outlive it (`letProgramsOutlive`).
// Thread: main thread (the process and the wait live there). Failure: a program that can't start, crashes
// or ends with another status did not take it: `ended(false)` and one line in "velt.platform".
void handOverToProgram(const QString &program, const QStringList &arguments, std::chrono::milliseconds failsWithin,
                       Clock &clock, QObject *owner, std::function<void(bool taken)> ended);
// A program still running may have the user's message open: it outlives its owner rather than being killed.
void letProgramsOutlive(QObject *owner);
