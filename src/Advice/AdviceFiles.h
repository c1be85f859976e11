#pragma once

#include "Advice/PageAdvice.h"
#include "Advice/PolishedLayer.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The side files beside a page: its attachment folder (the page file without its extension, ".assets"
// added) holds ".advice.json" and ".polished.json".
// Thread: any. Failure: loading never throws (a file that is missing, not JSON or of the wrong shape reads
// as none and stays on disk as it is; one that is there but unreadable is logged in "velt.advice"); saving
// throws what JsonSideFile::save throws and leaves the old file untouched.
namespace AdviceFiles {

QString attachmentFolder(const QString &pageURL);
QString adviceFile(const QString &pageURL);
QString polishedFile(const QString &pageURL);
// The side file `name` in the page's attachment folder, or none when something on the way leads out of the
// library: an attachment folder that is a file, or a link (of the folder or the file) whose target lies outside
// `libraryRoot`. Neither needs to exist yet.
std::optional<QString> sideFileWithin(const QString &pageURL, const QString &name, const QString &libraryRoot);

std::optional<PageAdvice> readAdvice(const QByteArray &json);
std::optional<PolishedLayer> readPolished(const QByteArray &json);

std::optional<PageAdvice> loadAdvice(const QString &pageURL);
std::optional<PolishedLayer> loadPolished(const QString &pageURL);
void saveAdvice(const PageAdvice &advice, const QString &pageURL);
void savePolished(const PolishedLayer &layer, const QString &pageURL);

} // namespace AdviceFiles
