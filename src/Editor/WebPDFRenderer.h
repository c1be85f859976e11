#pragma once

#include "Editor/Core/PDFRenderer.h"

#include <QObject>

#include <chrono>

class Clock;

// The PDF printer of the application: a web page with no view (nothing of it can ever show), on an
// off-the-record profile that lets no request out (the document's pictures are inside it), loads the document
// from a private temporary file staged on the pool (the engine takes at most 2 MB of HTML handed over
// directly), waits until its pictures are in, and prints US Letter pages with 54 pt margins into a file beside
// it, read back on the pool. Each print has a page, a profile and a folder of its own, all gone when it ends,
// or when the future is cancelled.
// Thread: main thread. Failure: the future fails with PDFRenderer::failure() when the document can't be
// staged, the load or the pictures stand still for the time-out, the page's process ends, or nothing prints.
class WebPDFRenderer final : public QObject, public PDFRenderer {
    Q_OBJECT
public:
    // `loadTimeout` bounds a load and a wait for pictures that make no progress, timed on `clock`.
    explicit WebPDFRenderer(Clock &clock, std::chrono::milliseconds loadTimeout = std::chrono::seconds(60),
                            QObject *parent = nullptr);
    ~WebPDFRenderer() override;

    QFuture<QByteArray> print(const QByteArray &html) override;
    // Prints the document already at `document` into the file `pdf`, staging nothing of its own: the printing
    // program's way, so that a program killed mid-print leaves nothing behind beyond its caller's folder.
    QFuture<void> printFile(const QString &document, const QString &pdf);

private:
    Clock &m_clock;
    std::chrono::milliseconds m_loadTimeout;
};
