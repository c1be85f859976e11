/*
 * Builds the sheet's sentences from counts and dates. The dated ones join fixed English words to
 * text that RelativeDate makes for the caller's locale and zone.
 */
#include "App/Operations/OneNote/OneNoteImportTexts.h"

#include "Platform/RelativeDate.h"

namespace OneNoteImportTexts {

QString importButton(int selected)
{
    // Exactly 1 takes the singular, so 0 reads "Import 0 Notebooks".
    return QStringLiteral("Import %1 Notebook").arg(selected) + (selected == 1 ? QString() : QStringLiteral("s"));
}

QString pageCount(int done, int total) { return QStringLiteral("%1 of %2 pages").arg(done).arg(total); }

// The present time comes in as `now`, not from the clock.
std::optional<QString> lastImport(const std::optional<QDateTime> &finished, const QDateTime &now, const QLocale &locale,
                                  const QTimeZone &zone)
{
    if (!finished)
        return std::nullopt;
    return QStringLiteral("Last import ") + RelativeDate::since(*finished, now, locale, zone) +
           QStringLiteral(". Running again only fetches pages changed since then.");
}

QString changed(const QDateTime &modified, const QLocale &locale, const QTimeZone &zone)
{
    return QStringLiteral("Changed ") + RelativeDate::dayMonthYear(modified, locale, zone);
}

} // namespace OneNoteImportTexts
