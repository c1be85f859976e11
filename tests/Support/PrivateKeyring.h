#pragma once

// Keyring tests never meet the user's own keyring: the test runs itself again inside a keyring of its own
// (tests/Platform/private-keyring, which sets VELT_PRIVATE_KEYRING) and hands back that run's exit status.
// When the tools are missing the script exits 77 and the test goes on here, where its keyring cases skip.

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// The exit status of the run inside the private keyring; none when this is that run, or when none could start.
inline std::optional<int> runInPrivateKeyring(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("VELT_PRIVATE_KEYRING"))
        return std::nullopt;
    const QByteArray script = VELT_SOURCE_DIR "/tests/Platform/private-keyring";
    if (::access(script.constData(), X_OK) != 0)
        return std::nullopt;
    std::vector<char *> args{const_cast<char *>(script.constData())};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(script.constData(), args.data());
        ::_exit(127);
    }
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) != 77)
        return WEXITSTATUS(status);
    return std::nullopt;
}
