#pragma once

// Keyring tests never meet the user's own keyring: main starts the test again inside a private session
// (tests/Platform/private-keyring), where VELT_PRIVATE_KEYRING is set.

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// The private run's exit status; none when this is the private run, or when no private session could be
// had (the test then runs here and skips).
inline std::optional<int> runInPrivateKeyring(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("VELT_PRIVATE_KEYRING"))
        return std::nullopt;
    const QByteArray script = VELT_SOURCE_DIR "/tests/Platform/private-keyring";
    std::vector<char *> args{const_cast<char *>(script.constData())};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    if (::access(script.constData(), X_OK) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(script.constData(), args.data());
        ::_exit(127);
    }
    int status = 0;
    // Exit 77 from the script means the tools are missing.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) != 77)
        return WEXITSTATUS(status);
    return std::nullopt;
}
