#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of this launch. Parsing needs no display, so `main` parses before it makes the
// application object: "--help", "--version" and a wrong option end the launch right there. Each option is
// matched as one whole argument, exactly; "--library=DIR" is not "--library DIR".
// Thread: any (parsing needs no display). Failure: a wrong option is an `exit` with its sentence and a non-zero
// code, never a throw.
struct LaunchOptions {
    std::optional<QString> library;    // "--library DIR", "~" expanded, made absolute; the first one wins
    bool sample = false;               // "--sample": sample notebook in a library without notebooks
    bool skipTour = false;             // "--skip-tour"
    QStringList links;                 // "velt:" links to open, in order
    std::optional<QString> screenshot; // "--screenshot FILE": save a picture of the window, then quit

    // The launch ends here: print `text` (standard output when `code` is 0, else standard error)
    // and exit with `code` (0 for "--help" and "--version", 2 for a wrong command line).
    struct Exit {
        int code = 0;
        QString text;
        bool operator==(const Exit &) const = default;
        // Prints `text` where it belongs and gives the code for `main` to return.
        int report() const;
    };
    std::optional<Exit> exit;

    // `arguments` starts with the program, as argv does; relative paths are taken from `workingDirectory`.
    static LaunchOptions parse(const QStringList &arguments, const QString &home, const QString &workingDirectory);
    static LaunchOptions parse(const QStringList &arguments, const QString &home);

    static QString usage();
    static QString version();
};
