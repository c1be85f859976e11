/*
 * Trims before stripping hashes, so " ##Work " becomes "work".
 */
#include "Storage/Tagging.h"

#include "Storage/FrontMatterText.h"

QString Tagging::normalize(QStringView tag)
{
    QStringView t = FrontMatterText::trimBlanksAndBreaks(tag);
    while (t.startsWith(u'#'))
        t = t.mid(1);
    return t.toString().toLower();
}
