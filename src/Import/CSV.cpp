#include "Import/CSV.h"

#include <QTextBoundaryFinder>

QList<QStringList> CSV::parse(const QString &input)
{
    const QString text = input.startsWith(QChar(0xFEFF)) ? input.mid(1) : input;
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;

    const auto endRow = [&] {
        row << field;
        field.clear();
        // A blank line reads as one empty field: no row.
        if (!(row.size() == 1 && row.first().isEmpty()))
            rows << row;
        row.clear();
    };

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    bool quoteWaits = false; // a quote inside quotes closes them or, doubled, stands for one
    while (start < text.size()) {
        qsizetype end = graphemes.toNextBoundary();
        if (end < 0)
            end = text.size();
        const QStringView c = QStringView(text).mid(start, end - start);
        start = end;

        if (quoteWaits) {
            quoteWaits = false;
            if (c == u"\"") {
                field += u'"';
                continue;
            }
            quoted = false; // the quote closed; this character is read outside quotes below
        }
        if (quoted) {
            if (c == u"\"")
                quoteWaits = true;
            else
                field += c;
            continue;
        }
        if (c == u"\"")
            quoted = true;
        else if (c == u",") {
            row << field;
            field.clear();
        } else if (c == u"\n" || c == u"\r\n")
            endRow();
        else if (c != u"\r")
            field += c;
    }
    if (!field.isEmpty() || !row.isEmpty())
        endRow();
    return rows;
}
