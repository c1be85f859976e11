// The database reader over any text, and over rows written out the way a spreadsheet writes them: any text
// gives rows without a crash and never a blank row, and written rows read back field for field.

#include "FuzzInput.h"
#include "Import/CSV.h"

#include <QStringList>

#include <cstdint>

namespace {

// Pieces that are syntax, text beside syntax, and characters outside the Basic Multilingual Plane. No
// combining marks: one after a quote or comma would make it text, and written rows would read back otherwise.
const char *const kPieces[] = {"a", "b", " ", ",", "\"", "\n", "\r", "\r\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "|"};

QString field(FuzzInput &in)
{
    QString text;
    const int length = in.pick(6);
    for (int i = 0; i < length; ++i)
        text += QString::fromUtf8(kPieces[in.pick(int(std::size(kPieces)))]);
    return text;
}

// Quoted when it must be, and sometimes when it needn't be.
QString written(const QString &text, bool quote)
{
    const bool needs = text.contains(u'"') || text.contains(u',') || text.contains(u'\n') || text.contains(u'\r');
    if (!needs && !quote)
        return text;
    QString out = text;
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

void roundTrip(FuzzInput &in)
{
    QList<QStringList> rows;
    const int count = in.pick(5);
    for (int r = 0; r < count; ++r) {
        QStringList row;
        const int fields = 1 + in.pick(4);
        for (int f = 0; f < fields; ++f)
            row << field(in);
        rows << row;
    }
    const QString end = in.flag() ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text = in.flag() ? QStringLiteral("\uFEFF") : QString();
    QList<QStringList> expected;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList cells;
        for (const QString &cell : rows[r])
            cells << written(cell, in.flag());
        text += cells.join(u',');
        if (r + 1 < rows.size() || in.flag())
            text += end;
        // A row of one empty field is a blank line.
        if (!(rows[r].size() == 1 && rows[r].first().isEmpty()))
            expected << rows[r];
    }
    if (CSV::parse(text) != expected)
        fuzzFail(QStringLiteral("written rows read back differently: ") + text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QStringList> rows = CSV::parse(text);
    qsizetype kept = 0;
    for (const QStringList &row : rows) {
        if (row.isEmpty() || (row.size() == 1 && row.first().isEmpty()))
            fuzzFail(QStringLiteral("a blank row"));
        for (const QString &field : row)
            kept += field.size();
    }
    if (kept > text.size())
        fuzzFail(QStringLiteral("the fields hold more than the text"));
    if (CSV::parse(text) != rows)
        fuzzFail(QStringLiteral("two reads of one text differ"));

    FuzzInput in(data, size);
    roundTrip(in);
    return 0;
}
