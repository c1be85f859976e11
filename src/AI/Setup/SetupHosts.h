#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

// Where the setup's own requests go, with the real addresses as defaults. A test points them at a stub; plain
// http is accepted for 127.0.0.1 and ::1 here alone, and the shipped application reads no other source.
// Thread: any (a value). Failure: none.
struct SetupHosts {
    QUrl tavily{QStringLiteral("https://api.tavily.com")};
    // By preset id: the base address a key option's test goes to instead of the preset's own.
    QHash<QString, QString> presetBases;

    // The address of `path` under a base address, whatever slashes the base ends in; invalid when the base
    // has no scheme or host.
    static QUrl under(QString base, const QString &path)
    {
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        const QUrl url(base + QLatin1Char('/') + path, QUrl::StrictMode);
        return url.scheme().isEmpty() || url.host().isEmpty() ? QUrl() : url;
    }

    // https, or http to this computer's own loopback address.
    static bool allowed(const QUrl &url)
    {
        if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            return true;
        return url.scheme() == QLatin1String("http") &&
            (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("::1"));
    }
};
