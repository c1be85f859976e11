#pragma once

#include <QString>

// The application's own web service: the help pages that setup and import link to and the catalogs they
// fetch. One host, so that the addresses the checks allow and the addresses the built-in texts use agree.
// Thread: any. Failure: none.
namespace ProductSite {
inline QString host() { return QStringLiteral("tamberfields.com"); }
// "https://<host>" + `path` ("/help/import").
inline QString address(const QString &path) { return QStringLiteral("https://") + host() + path; }
} // namespace ProductSite
