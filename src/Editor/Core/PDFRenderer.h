#pragma once

#include "Platform/Error.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

// Prints an export's self-contained HTML document as PDF pages (US Letter, 54 pt margins), so the model can
// ask for a PDF without linking the web engine: the application installs the web view's printer, tests a
// fake. The bytes come back; whoever asked writes them, atomically, where the user chose.
// Thread: main thread; the future is fulfilled there. Failure: the future fails with `failure()`, whose
// details say what went wrong (a load that never ended, an empty print).
class PDFRenderer {
public:
    virtual ~PDFRenderer() = default;

    // `html` is a whole UTF-8 document with its pictures inside it; nothing outside it is fetched. Cancelling the
    // future ends the print at once, and removes what it staged.
    virtual QFuture<QByteArray> print(const QByteArray &html) = 0;

    // "The PDF could not be created." with what went wrong as details.
    static VeltError failure(const QString &details)
    {
        return VeltError(QStringLiteral("The PDF could not be created."), details);
    }
};
