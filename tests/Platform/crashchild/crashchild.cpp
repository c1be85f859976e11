// Dies the way the first argument says, with the crash writer installed: "segv", "abort", "fatal" (qFatal),
// "terminate" (an exception nobody catches), "overflow" (the stack), "nofolder" (a segfault after the reports
// folder was removed).
#include "Platform/CrashWriter.h"

#include <QDir>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/resource.h>

volatile int *g_nowhere = nullptr;

// Outside any anonymous namespace so that their names reach the dynamic symbol table the frames are named from.
namespace crashchild {
[[gnu::noinline]] void writeThroughNull() { *g_nowhere = 42; }
// Code after the call, so that the return address the frame is named by still lies inside this function.
[[gnu::noinline]] int giveUp()
{
    if (!g_nowhere)
        std::abort();
    return *g_nowhere;
}
[[gnu::noinline]] int recurseForever(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    return g_nowhere ? 0 : recurseForever(depth + 1) + frame[0];
}
[[gnu::noinline]] void throwUncaught() { throw std::runtime_error("the ledger is upside down"); }
} // namespace crashchild

int main(int argc, char *argv[])
{
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (argc < 2 || !CrashWriter::install())
        return 3;
    const char *how = argv[1];
    if (!std::strcmp(how, "segv"))
        crashchild::writeThroughNull();
    else if (!std::strcmp(how, "abort"))
        crashchild::giveUp();
    else if (!std::strcmp(how, "fatal"))
        qFatal("The index at %s is damaged\n\nits last page was %s", "/home/ann/Notes", "Plan");
    else if (!std::strcmp(how, "overflow"))
        return crashchild::recurseForever(0);
    else if (!std::strcmp(how, "terminate"))
        crashchild::throwUncaught();
    else if (!std::strcmp(how, "nofolder")) {
        QDir(CrashWriter::folder()).removeRecursively();
        crashchild::writeThroughNull();
    }
    return 4;
}
