/*
 * Parses the named variable strictly; over http the host must equal one of two loopback names
 * exactly.
 */
#include "Net/StandInAddress.h"

#include <QtGlobal>

QUrl standInAddress(const char *variable)
{
    const QUrl url(qEnvironmentVariable(variable), QUrl::StrictMode);
    const bool local = url.scheme() == u"http" && (url.host() == u"127.0.0.1" || url.host() == u"localhost");
    return url.isValid() && (url.scheme() == u"https" || local) ? url : QUrl();
}
