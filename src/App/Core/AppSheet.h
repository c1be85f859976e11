#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The application-wide sheets shown over the main window; the raw word is also the sheet's identity.
enum class AppSheet { oneNoteImport, markdownImport, tour, templates, claudeSetup, shortcuts, feedback };
QString toRaw(AppSheet sheet);
std::optional<AppSheet> appSheetFromRaw(QStringView word);
const QList<AppSheet> &allAppSheets();
