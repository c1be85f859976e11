#pragma once

#include <QMap>
#include <QString>

class Clock;

// What the command-line back ends know of the machine they run on: the account's home folder and login
// shell, Velt's own environment, its support folder, the build and the clock. The real one is `current()`; tests
// hand in a home, an environment and a support folder of their own.
// Thread: a value; any thread. Failure: none (an unknown shell or home reads as empty).
struct CLIHost {
    using Environment = QMap<QString, QString>;

    // The account's home folder from the password database (what the file manager calls home), not $HOME.
    QString home;
    // The account's login shell from the password database; empty when unknown.
    QString accountShell;
    // Velt's own process environment, which every child's environment starts from.
    Environment environment;
    // Velt's support folder; the children's working folder lives in it.
    QString supportFolder;
    // The store build looks for no command-line tool.
    bool appStore = false;
    // What a run's time limit is counted on.
    Clock *clock = nullptr;

    static CLIHost current();
    // The shell that finds tools the way the user's terminal does: $SHELL, else the account's, else /bin/sh.
    QString loginShell() const;
};
