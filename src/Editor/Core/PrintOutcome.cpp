/*
 * Reads a finished print back from disk, turning an unreadable or non-PDF file into the print's
 * failure.
 */
#include "Editor/Core/PrintOutcome.h"

#include <QFile>

QByteArray PrintOutcome::readPrinted(const QString &path)
{
    QFile printed(path);
    if (!printed.open(QIODevice::ReadOnly))
        throw PDFRenderer::failure(QStringLiteral("reading the printed document: %1").arg(printed.errorString()));
    QByteArray pdf = printed.readAll();
    // An empty file fails this test too.
    if (!pdf.startsWith("%PDF"))
        throw PDFRenderer::failure(QStringLiteral("the web engine printed nothing"));
    return pdf;
}
