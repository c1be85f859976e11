#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

// The OneNote import sheet's wordings that depend on numbers and dates, kept apart from its widgets so that
// they are checked without a window. Pure; any thread. Failure: none.
namespace OneNoteImportTexts {

// "Import 1 Notebook", "Import 3 Notebooks".
QString importButton(int selected);
// "5 of 12 pages".
QString pageCount(int done, int total);
// "Last import yesterday. Running again only fetches pages changed since then."; none without a finished run.
std::optional<QString> lastImport(const std::optional<QDateTime> &finished, const QDateTime &now,
                                  const QLocale &locale = QLocale(), const QTimeZone &zone = QTimeZone::systemTimeZone());
// "Changed Jun 3, 2024" in the user's locale.
QString changed(const QDateTime &modified, const QLocale &locale = QLocale(),
                const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace OneNoteImportTexts
