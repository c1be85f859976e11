#pragma once

// D-Bus tests never meet the user's own session: the test starts itself again inside dbus-run-session, with
// VELT_PRIVATE_BUS set. When the tool is missing exec returns, the variable is cleared and the test skips.

#include <QtGlobal>

#include <unistd.h>
#include <vector>

inline void restartOnPrivateBus(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS"))
        return;
    qputenv("VELT_PRIVATE_BUS", "1");
    std::vector<char *> args{const_cast<char *>("dbus-run-session"), const_cast<char *>("--")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("dbus-run-session", args.data());
    qunsetenv("VELT_PRIVATE_BUS");
}
