#pragma once

// D-Bus tests never meet the user's own session: the test starts itself again inside dbus-run-session, with
// VELT_PRIVATE_BUS set. When the tool is missing exec returns, the variable is cleared and the test skips.
//
// The bus is bare unless the test asks for the system's services: a desktop service a package pulls in (the
// calendar server brings the desktop portal) would otherwise be started on demand and answer in place of the
// test's own fake, or take its name.

#include <QtGlobal>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

enum class BusServices { none, system };

namespace PrivateBusDetail {

// A session bus that starts no service by itself. The file's content never changes, so tests that write it at
// the same time write the same bytes, each through a file of its own renamed over it.
inline std::string bareConfig()
{
    const std::string path = "/tmp/velt-bare-session-bus.conf";
    const std::string temporary = path + "." + std::to_string(::getpid());
    if (FILE *file = std::fopen(temporary.c_str(), "w")) {
        std::fputs("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n  <type>session</type>\n  <listen>unix:tmpdir=/tmp</listen>\n"
                   "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n",
                   file);
        const bool written = std::fclose(file) == 0;
        if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
            return path;
        std::remove(temporary.c_str());
    }
    return {};
}

} // namespace PrivateBusDetail

inline void restartOnPrivateBus(int argc, char **argv, BusServices services = BusServices::none)
{
    if (!qEnvironmentVariableIsEmpty("VELT_PRIVATE_BUS"))
        return;
    qputenv("VELT_PRIVATE_BUS", "1");
    std::string configArgument;
    std::vector<char *> args{const_cast<char *>("dbus-run-session")};
    if (services == BusServices::none) {
        const std::string config = PrivateBusDetail::bareConfig();
        if (config.empty()) {
            qunsetenv("VELT_PRIVATE_BUS");
            return;
        }
        configArgument = "--config-file=" + config;
        args.push_back(configArgument.data());
    }
    args.push_back(const_cast<char *>("--"));
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("dbus-run-session", args.data());
    qunsetenv("VELT_PRIVATE_BUS");
}
