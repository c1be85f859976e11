#pragma once

#include <QString>

#include <optional>

// The main window's title: the open page, then the library's folder, then the application, as desktop windows
// name their document before the program.
// Thread: any (a pure function). Failure: none.
namespace WindowTitle {
QString text(const std::optional<QString> &pageTitle, const QString &libraryRoot);
}
