#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The text of a page's attachments, read on the device: PDF text (poppler), recognised text in images
// (tesseract, English), plain-text files. Thread-safe; every failure gives the empty text.
namespace TextExtractor {

enum class Kind { pdf, image, text, other };
Kind kind(const QString &url); // by the extension, in lower case

const QStringList &imageExtensions();
const QStringList &textExtensions();

// Asked while a long extraction runs (between PDF pages, during recognition): true gives up, and what was read
// so far is no result to keep.
using StopRequested = std::function<bool()>;

// Page by page until the text passes `maxCharacters`, then cut there.
QString pdfText(const QString &url, int maxCharacters, const StopRequested &stopRequested = {});
// Images under 32 by 16 pixels give nothing.
QString ocrText(const QString &url, const StopRequested &stopRequested = {});
// Files of 2,000,000 bytes or more give nothing; invalid UTF-8 reads as U+FFFD.
QString plainText(const QString &url);

} // namespace TextExtractor
