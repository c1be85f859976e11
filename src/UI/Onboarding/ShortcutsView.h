#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class CommandRegistry;
struct ThemePalette;

// The keyboard shortcuts list: groups of rows, each naming the commands whose chords it shows. A row's
// keys are one entry per "/" of the description; an entry of several commands is their range ("first – last").
// Thread: any (plain values). Failure: none; a command without a chord shows its menu title instead.
namespace ShortcutTable {
struct Row {
    QString description;
    QList<QStringList> keys;
    QStringList commandIDs() const;
};
struct Group {
    QString name;
    QList<Row> rows;
};
const QList<Group> &groups();
// The keys column of a row as this desktop writes the chords ("Ctrl+B / Ctrl+I / Ctrl+U").
QString keysText(const Row &row, const CommandRegistry &commands);
} // namespace ShortcutTable

// The "shortcuts" sheet: the table in one two-column grid that scrolls under a fixed title, and "Done"
// (Return). It only lists; the menus and the editor own the keys.
// Thread: main thread only. Failure: none.
class ShortcutsView : public QDialog {
    Q_OBJECT
public:
    ShortcutsView(const CommandRegistry &commands, const ThemePalette &palette, QWidget *parent = nullptr);
};
