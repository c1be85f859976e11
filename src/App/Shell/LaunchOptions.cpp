/*
 * Turns the command line into a LaunchOptions value, reading from left to right. Help, version and
 * the first mistake end the reading at once with a result that carries only an exit, so options
 * read before it are dropped. Exit::report() then writes the text and returns the process's exit
 * code.
 */
#include "App/Shell/LaunchOptions.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

#ifndef VELT_VERSION
#define VELT_VERSION "0.0.0"
#endif

namespace {

QString quoted(const QString &text) { return u'\u201C' + text + u'\u201D'; }

// Code 2 also makes report() write the sentence to the error stream.
LaunchOptions failed(const QString &sentence) { return LaunchOptions{.exit = LaunchOptions::Exit{2, sentence + u'\n'}}; }

// The nearest part of the path that exists, when it is not a folder: "--library" can never become one.
std::optional<QString> blockingFile(const QString &path)
{
    // Climbs from the path towards the root. For "/a/file.txt/Notes" the missing Notes leads to
    // file.txt, which is returned; for "/a/new/Notes" the existing folder "/a" ends the climb with
    // nothing in the way.
    for (QFileInfo at(path);; at = QFileInfo(at.absolutePath())) {
        if (at.exists())
            return at.isDir() ? std::nullopt : std::optional<QString>(at.absoluteFilePath());
        // The root is its own parent, so without this check the loop would never end where nothing
        // on the way exists.
        if (at.absolutePath() == at.absoluteFilePath())
            return std::nullopt;
    }
}

// A value follows an option unless the next argument is missing, empty or another option.
std::optional<QString> valueAfter(const QStringList &arguments, int &i)
{
    // Only two dashes mark an option here: "-x" is taken as a value, while a folder named "--x"
    // has to be written "./--x".
    if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty() || arguments.at(i + 1).startsWith(u"--"))
        return std::nullopt;
    // Moves the caller's index onto the value, so that its loop doesn't read it again as an
    // argument; on failure the index stays.
    return arguments.at(++i);
}

} // namespace

int LaunchOptions::Exit::report() const
{
    // Requested text such as the help goes to standard output, where it can be piped; errors stay
    // out of that.
    std::FILE *stream = code == 0 ? stdout : stderr;
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
    return code;
}

QString LaunchOptions::version() { return QStringLiteral("Velt " VELT_VERSION "\n"); }

QString LaunchOptions::usage()
{
    return QStringLiteral(
        "Usage: velt [options] [velt:link ...]\n"
        "\n"
        "Velt keeps your notes as Markdown pages in a folder you own.\n"
        "\n"
        "Options:\n"
        "  --library FOLDER   open the library in FOLDER (made when it doesn't exist yet)\n"
        "  --sample           add the sample notebook when the library has no notebook\n"
        "  --skip-tour        don't open the Getting Started window\n"
        "  --screenshot FILE  save a picture of the window once it has drawn, then quit\n"
        "  --help             show this help and quit\n"
        "  --version          show Velt's version and quit\n"
        "\n"
        "A velt: link, such as velt://page/<id>, opens that page. When Velt is already running,\n"
        "the running Velt takes the link and any options.\n");
}

LaunchOptions LaunchOptions::parse(const QStringList &arguments, const QString &home)
{
    return parse(arguments, home, QDir::currentPath());
}

LaunchOptions LaunchOptions::parse(const QStringList &arguments, const QString &home, const QString &workingDirectory)
{
    LaunchOptions o;
    // Starts at 1 because the first entry is the program's own name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == u"--help" || a == u"-h") {
            return LaunchOptions{.exit = Exit{0, usage()}};
        } else if (a == u"--version") {
            return LaunchOptions{.exit = Exit{0, version()}};
        } else if (a == u"--library") {
            std::optional<QString> path = valueAfter(arguments, i);
            if (!path)
                return failed(QStringLiteral("Velt needs a folder after --library, for example: velt --library ~/Notes"));
            // The first library wins: "--library a --library b" opens a. The later value has still
            // been required and consumed, but isn't checked against the disk.
            if (o.library)
                continue;
            // A quoted tilde arrives unexpanded by the shell. With home "/home/u", "~/Notes"
            // becomes "/home/u/Notes", since mid(1) keeps the slash; "~other/x" is left alone and
            // counts as a relative path.
            if (*path == u"~")
                *path = home;
            else if (path->startsWith(u"~/"))
                *path = home + path->mid(1);
            const QString absolute = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(*path));
            if (const std::optional<QString> file = blockingFile(absolute)) {
                return failed(QStringLiteral("Velt can't open ") + quoted(absolute) +
                              QStringLiteral(" as its library, because ") + quoted(*file) +
                              QStringLiteral(" is a file, not a folder."));
            }
            o.library = absolute;
        } else if (a == u"--sample") {
            o.sample = true;
        } else if (a == u"--skip-tour") {
            o.skipTour = true;
        } else if (a == u"--screenshot") {
            const std::optional<QString> file = valueAfter(arguments, i);
            if (!file)
                return failed(QStringLiteral("Velt needs a file name after --screenshot, for example: velt --screenshot window.png"));
            // Unlike the library, a repeated option overwrites the earlier file, so the last one
            // counts.
            o.screenshot = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(*file));
        } else if (a.startsWith(u"velt:")) {
            // Links are kept as written and in their order; nothing here checks where they lead.
            o.links << a;
        } else if (a.startsWith(u'-')) {
            return failed(QStringLiteral("Velt doesn't know the option ") + quoted(a) +
                          QStringLiteral("; velt --help lists the options it takes."));
        } else {
            return failed(QStringLiteral("Velt doesn't know what to do with ") + quoted(a) +
                          QStringLiteral("; it takes options and velt: links (velt --help lists them)."));
        }
    }
    return o;
}
