#pragma once

#include "Editor/Core/PDFRenderer.h"

#include <QObject>
#include <QString>

#include <chrono>

class Clock;

// Prints through the PDF printing program ("velt-pdf", beside the application) in a process of its own: the
// web engine hands a printed document over on the thread that runs it, and for a long export that copy alone
// would hold the window for a second or more. The document is staged in a private folder on the pool, the
// program prints it there, and the PDF is read back on the pool; the window only starts and hears the child.
// Thread: main thread. Failure: the future fails with PDFRenderer::failure() when the document can't be
// staged, the program can't start, it fails (its last words are the details) or it outlives the time-out; a
// print cancelled through its future, or a renderer destroyed mid-print, ends its children. However a print
// ends, its folder goes.
class ChildPDFRenderer final : public QObject, public PDFRenderer {
    Q_OBJECT
public:
    // `program`: the printing program; `timeout` bounds a whole print, timed on `clock`.
    ChildPDFRenderer(QString program, Clock &clock, std::chrono::milliseconds timeout, QObject *parent = nullptr);
    ~ChildPDFRenderer() override;

    QFuture<QByteArray> print(const QByteArray &html) override;

    // The printing program installed beside the running one, empty when there is none.
    static QString installedProgram();

private:
    QString m_program;
    Clock &m_clock;
    std::chrono::milliseconds m_timeout;
};
