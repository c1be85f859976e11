#pragma once

#include "Editor/Core/PDFRenderer.h"

#include <QFutureWatcher>
#include <QPromise>

#include <functional>

// How one print ends, settled once: the PDF or the failure, and whatever comes after is ignored. A print
// dropped before it ended fails as closed, and one cancelled by whoever asked ends there. Also the reading back
// of a printed file.
// Thread: the print's own (main) thread; `readPrinted` any. Failure: `readPrinted` throws PDFRenderer::failure().
class PrintOutcome {
public:
    PrintOutcome() { m_promise.start(); }
    ~PrintOutcome()
    {
        if (!m_ended)
            fail(QStringLiteral("the printer was closed"));
    }
    PrintOutcome(const PrintOutcome &) = delete;
    PrintOutcome &operator=(const PrintOutcome &) = delete;

    QFuture<QByteArray> future() { return m_promise.future(); }
    bool ended() const { return m_ended; }

    // False when the print had already ended.
    bool succeed(QByteArray pdf)
    {
        if (m_ended)
            return false;
        m_ended = true;
        m_promise.addResult(std::move(pdf));
        m_promise.finish();
        return true;
    }
    bool fail(const QString &details)
    {
        if (m_ended)
            return false;
        m_ended = true;
        m_promise.setException(std::make_exception_ptr(PDFRenderer::failure(details)));
        m_promise.finish();
        return true;
    }

    // Calls `cancelled` while `context` lives once whoever asked cancels the future before the print ended.
    void whenCancelled(QObject *context, std::function<void()> cancelled)
    {
        auto *watcher = new QFutureWatcher<QByteArray>(context);
        // A failure marks the future cancelled too; it has ended by then, which `cancelled` can tell.
        QObject::connect(watcher, &QFutureWatcherBase::canceled, context, std::move(cancelled));
        watcher->setFuture(m_promise.future());
    }

    // The printed document at `path`; one that isn't a PDF is "the web engine printed nothing".
    static QByteArray readPrinted(const QString &path);

private:
    QPromise<QByteArray> m_promise;
    bool m_ended = false;
};
