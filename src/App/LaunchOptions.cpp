/*
 * Turns command-line arguments into launch options, collecting what it doesn't recognise.
 */
#include "App/LaunchOptions.h"

LaunchOptions LaunchOptions::parse(const QStringList &arguments, const QString &home)
{
    LaunchOptions o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // As the last argument, with no folder after it, "--library" lands among the unknown ones.
        if (a == QLatin1String("--library") && i + 1 < arguments.size()) {
            QString path = arguments.at(++i);
            // With home "/home/me", "~/Notes" becomes "/home/me/Notes".
            if (path == QLatin1String("~"))
                path = home;
            else if (path.startsWith(QLatin1String("~/")))
                path = home + path.mid(1);
            o.library = path;
        } else if (a == QLatin1String("--sample")) {
            o.sample = true;
        } else if (a == QLatin1String("--skip-tour")) {
            o.skipTour = true;
        } else {
            o.unknown << a;
        }
    }
    return o;
}
