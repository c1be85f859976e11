/*
 * Picks a reader by file extension and pulls text out of PDFs, images and plain-text files. The
 * three readers do not call kind() themselves, so the caller chooses between them. The two library
 * readers first redirect or silence their library's messages, a process-wide setting made once
 * behind a flag, and then hold each library object in an owner that frees it on every early
 * return.
 */
#include "Index/TextExtractor.h"

#include "Storage/FileKinds.h"

#include "Index/IndexLog.h"

#include <QFile>
#include <QFileInfo>

#include <leptonica/allheaders.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <memory>
#include <mutex>

namespace {

void popplerMessage(const std::string &message, void *)
{
    qCDebug(lcIndex).noquote() << "PDF:" << QString::fromStdString(message);
}

} // namespace

const QStringList &TextExtractor::imageExtensions()
{
    return FileKinds::imageExtensions();
}

const QStringList &TextExtractor::textExtensions()
{
    static const QStringList extensions{"txt", "md", "csv", "json", "log"};
    return extensions;
}

TextExtractor::Kind TextExtractor::kind(const QString &url)
{
    // Without a slash lastIndexOf gives -1, so the whole string is the name. Cutting the folders
    // off first keeps their dots out: "a.b/readme" is other, while "x/scan.tar.PDF" is pdf.
    const QString name = url.mid(url.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return Kind::other;
    const QString extension = name.mid(dot + 1).toLower();
    if (extension == u"pdf")
        return Kind::pdf;
    if (imageExtensions().contains(extension))
        return Kind::image;
    if (textExtensions().contains(extension))
        return Kind::text;
    return Kind::other;
}

QString TextExtractor::pdfText(const QString &url, int maxCharacters, const StopRequested &stopRequested)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { poppler::set_debug_error_function(popplerMessage, nullptr); });
    const std::string path = QFile::encodeName(url).toStdString();
    // The caller owns the loaded document. Null means it could not be opened, and a locked one
    // needs a password.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document || document->is_locked())
        return QString();
    QString text;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (page) {
            const poppler::byte_array utf8 = page->text().to_utf8();
            if (!utf8.empty()) {
                // The byte array has no terminating zero, so its length is passed along.
                text += QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
                text += u'\n';
            }
        }
        // Tested after the page is added, so a stop still returns the pages read so far. With a
        // limit of 100 and pages of 60 characters, the second page brings 122 with line feeds, and
        // the cut leaves 100.
        if (text.size() > maxCharacters || (stopRequested && stopRequested()))
            break;
    }
    return text.left(maxCharacters);
}

QString TextExtractor::ocrText(const QString &url, const StopRequested &stopRequested)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); }); // an unreadable image is no error here
    Pix *image = pixRead(QFile::encodeName(url).constData());
    if (!image)
        return QString();
    // pixDestroy wants the address of the pointer, hence the lambda. Being declared before the
    // engine, the image outlives it.
    const std::unique_ptr<Pix, void (*)(Pix *)> owned(image, [](Pix *p) { pixDestroy(&p); });
    if (pixGetWidth(image) < 32 || pixGetHeight(image) < 16)
        return QString();
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng") != 0) {
        qCWarning(lcIndex) << "Text recognition is not available (tesseract's English data is missing).";
        return QString();
    }
    api.SetImage(image);
    // Recognising a large scan takes seconds; a quit must not wait for it.
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void *stop, int) { return (*static_cast<const StopRequested *>(stop))(); };
    // The callback gets the caller's function as a bare pointer, which holds because Recognize
    // returns before this method does. The lambda casts the const back.
    monitor.cancel_this = const_cast<StopRequested *>(&stopRequested);
    // An empty function would throw when called, so the monitor is passed only when there is one
    // to ask.
    if (api.Recognize(stopRequested ? &monitor : nullptr) != 0)
        return QString();
    // The text is a new[] array that belongs to the caller, so it survives End().
    const std::unique_ptr<char[]> recognised(api.GetUTF8Text());
    api.End();
    if (!recognised)
        return QString();
    QStringList lines;
    for (const QString &line : QString::fromUtf8(recognised.get()).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines.join(u'\n');
}

QString TextExtractor::plainText(const QString &url)
{
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly) || file.size() >= 2000000)
        return QString();
    const QByteArray bytes = file.readAll();
    // The file can grow between the size check and the read, so the limit is tested again on the
    // bytes.
    if (bytes.size() >= 2000000)
        return QString();
    return QString::fromUtf8(bytes);
}
