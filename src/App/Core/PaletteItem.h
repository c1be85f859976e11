#pragma once

#include <QString>

#include <functional>

// One row of the command palette: a page, section, notebook, command or query to run. `id` tells what the row
// stands for ("cmd:New Page", "page:<id>", "search:<query>"); `shortcut` is display text only.
// Thread: any (a plain value). Failure: none.
struct PaletteItem {
    enum class Kind { page, section, notebook, command, search };

    QString id;
    Kind kind = Kind::command;
    QString title;
    QString subtitle; // empty: no second line
    QString shortcut; // empty: none
    std::function<void()> run;
};
