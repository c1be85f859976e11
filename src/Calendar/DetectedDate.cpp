/*
 * Turns a phrase into the key its chip is known by, keeping letters and numbers in lower case.
 */
#include "Calendar/DetectedDate.h"

QString DetectedDate::key(const QString &text)
{
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    bool cut = false;
    const qsizetype size = lower.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = lower[i].unicode();
        qsizetype units = 1;
        if (lower[i].isHighSurrogate() && i + 1 < size && lower[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lower[i], lower[i + 1]);
            units = 2;
        }
        if (QChar::isLetterOrNumber(c)) {
            // The "-" waits for the next piece, so none stands at either end: "(3 PM)" gives
            // "3-pm".
            if (cut && !out.isEmpty())
                out += u'-';
            cut = false;
            out += QStringView(lower).mid(i, units);
        } else {
            cut = true;
        }
        i += units - 1;
    }
    return out;
}
