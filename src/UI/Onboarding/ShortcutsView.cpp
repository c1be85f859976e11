/*
 * Holds a fixed table of command identifiers grouped for display, and a modal sheet that lays it
 * out as rows of description and keys. The table stores no key text: the sheet's constructor walks
 * groups() and has keysText() turn each row's identifiers into chords through the command
 * registry. That happens once per sheet, so a sheet already built keeps the chords it was built
 * with. Adding a row to the table is enough to show it, since the grid is filled by looping over
 * whatever groups() returns.
 */
#include "UI/Onboarding/ShortcutsView.h"

#include "App/Core/CommandChords.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/ThemePalette.h"
#include "UI/Assistant/PanelPeers.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ShortcutTable {

namespace {

using Keys = QList<QStringList>;

// Each sort family's modes in the order their chords count up.
QStringList sortRange(const QString &family, const QStringList &modes)
{
    // Builds each mode's identifier, then keeps just the two ends, which keysText() shows as a
    // range. "pages" with kSortModes gives "sort.pages.manual" and "sort.pages.modified". The list
    // of modes must not be empty, because first() and last() need an element.
    QStringList ids;
    for (const QString &mode : modes)
        ids.append(QStringLiteral("sort.") + family + u'.' + mode);
    return {ids.first(), ids.last()};
}

// The first and last items decide which chords a sort row shows, so reordering this list changes
// the sheet. groups() reads it when its table is first built, so that first call must not come
// from another file's static initialiser, which might run before this one.
const QStringList kSortModes{"manual", "az", "za", "created", "modified"};


} // namespace

QStringList Row::commandIDs() const
{
    // Flattens the entries in order without removing duplicates. A range contributes only its
    // ends, so "sort.pages.az" is not among the identifiers of the page sorting row.
    QStringList ids;
    for (const QStringList &entry : keys)
        ids.append(entry);
    return ids;
}

const QList<Group> &groups()
{
    // Built on the first call and kept for the rest of the program, so references to it stay
    // valid. The inner braces carry meaning: {{"edit.undo"}, {"edit.redo"}} is two entries, shown
    // with a slash, while {{"format.paragraph", "format.h3"}} is one entry of two commands, shown
    // as a range.
    static const QList<Group> table{
        {"Pages and notebooks",
         {{"New page", Keys{{"page.new"}}},
          {"New subpage", Keys{{"page.newSubpage"}}},
          {"New section", Keys{{"section.new"}}},
          {"New notebook", Keys{{"notebook.new"}}},
          {"Rename page", Keys{{"page.rename"}}},
          {"Move page to Trash", Keys{{"page.trash"}}},
          {"Make subpage", Keys{{"page.indent"}}},
          {"Promote subpage", Keys{{"page.outdent"}}},
          {"Pin / unpin page", Keys{{"page.pin"}}}}},
        {"Sorting",
         {{"Pages: manual, A\u2013Z, Z\u2013A, created, modified", Keys{sortRange("pages", kSortModes)}},
          {"Sections: same, or recently active", Keys{sortRange("sections", kSortModes + QStringList{"recent"})}},
          {"Notebooks: same", Keys{sortRange("notebooks", kSortModes)}},
          {"Save current sort as manual", Keys{{"sort.pages.save"}}}}},
        {"Formatting",
         {{"Undo / redo", Keys{{"edit.undo"}, {"edit.redo"}}},
          {"Bold / italic / underline", Keys{{"format.bold"}, {"format.italic"}, {"format.underline"}}},
          {"Strikethrough", Keys{{"format.strike"}}},
          {"Highlight", Keys{{"format.highlight"}}},
          {"Inline code", Keys{{"format.code"}}},
          // Heading 4 has no chord of its own, so the row stops at the last heading that has one.
          {"Body / Heading 1\u20133", Keys{{"format.paragraph", "format.h3"}}},
          {"Bulleted / numbered list", Keys{{"format.bulletList"}, {"format.orderedList"}}},
          {"Checklist", Keys{{"format.taskList"}}},
          {"Quote", Keys{{"format.blockquote"}}},
          {"Code block", Keys{{"format.codeBlock"}}}}},
        {"Search",
         {{"Command palette", Keys{{"view.palette"}}},
          {"Search all notes", Keys{{"find.allNotes"}}},
          {"Find a section by name (sidebar)", Keys{{"find.section"}}},
          {"Find in page", Keys{{"find.page"}}},
          {"Find and replace", Keys{{"find.replace"}}},
          {"Next / previous match", Keys{{"find.next"}, {"find.previous"}}}}},
        {"AI",
         {{"Show / hide AI panel", Keys{{"view.aiPanel"}}},
          {"Run an AI pass now", Keys{{"ai.runPass"}}},
          {"Research this", Keys{{"page.research"}}},
          {"Next layer (raw / side by side / clean)", Keys{{"layer.next"}}}}},
        {"Recording", {{"Start / stop recording into the note", Keys{{"recording.toggle"}}}}},
        {"Import and export", {{"Bring your notes", Keys{{"file.import"}}}}},
        {"Help and settings",
         {{"Keyboard shortcuts (this list)", Keys{{"view.shortcuts"}}}, {"Settings", Keys{{"app.settings"}}}}},
    };
    return table;
}

QString keysText(const Row &row, const CommandRegistry &commands)
{
    // Two joins, one inside the other: commands within an entry get a dash, then entries get a
    // slash. The undo row has two entries of one command each, so only the slash appears; the
    // heading row has one entry of two, so only the dash does. A row without keys gives an empty
    // string.
    QStringList entries;
    for (const QStringList &entry : row.keys) {
        QStringList chords;
        for (const QString &id : entry)
            chords.append(chordOrTitle(commands, id));
        entries.append(chords.join(QStringLiteral(" \u2013 ")));
    }
    return entries.join(QStringLiteral(" / "));
}

} // namespace ShortcutTable

ShortcutsView::ShortcutsView(const CommandRegistry &commands, const ThemePalette &palette, QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    setObjectName(QStringLiteral("shortcutsSheet"));
    // The sheet cannot grow with the table, so the scroll area is the part that takes the stretch
    // and the title and "Done" stay in place.
    setFixedSize(560, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);

    column->addWidget(PanelStyle::label(QStringLiteral("Keyboard Shortcuts"), PanelStyle::font(1.35, true),
                                        PanelStyle::colour(palette.text), this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shortcutsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the vertical bar permanently shown, the width left for the grid does not depend on the
    // table's length. The horizontal bar is off, so a row wider than the viewport would be cut
    // with no way to scroll to the rest.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    // One grid for every group, so the keys column starts at the same place throughout.
    auto *grid = new QGridLayout(content);
    grid->setObjectName(QStringLiteral("shortcutsGrid"));
    grid->setContentsMargins(0, 0, 16, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(5);
    // The system's fixed-pitch font at the size of the description text. The size is copied in
    // points, so PanelStyle::font() has to return a font sized in points, not pixels.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(PanelStyle::font(1.0).pointSizeF());
    int line = 0;
    for (const ShortcutTable::Group &group : ShortcutTable::groups()) {
        QLabel *name = PanelStyle::label(group.name, PanelStyle::font(1.05, true), PanelStyle::colour(palette.text),
                                         content);
        name->setContentsMargins(0, 8, 0, 0);
        grid->addWidget(name, line++, 0, 1, 2);
        for (const ShortcutTable::Row &row : group.rows) {
            QLabel *description =
                PanelStyle::label(row.description, PanelStyle::font(1.0), PanelStyle::colour(palette.text), content);
            const QString keys = ShortcutTable::keysText(row, commands);
            QLabel *chords = PanelStyle::label(keys, mono, PanelStyle::colour(palette.secondary), content);
            // Keeps a range or a pair of chords together on one line.
            chords->setWordWrap(false);
            // The keys sit in a separate label, so the description's accessible name carries them
            // too and a screen reader hears both together.
            description->setAccessibleName(row.description + QStringLiteral(": ") + keys);
            grid->addWidget(description, line, 0);
            grid->addWidget(chords, line, 1);
            ++line;
        }
    }
    grid->setColumnStretch(1, 1);
    // After the loop `line` is one past the last row. Stretching that empty line takes up spare
    // height, so the rows stay packed at the top.
    grid->setRowStretch(line, 1);
    // The scroll area takes ownership of the content here. The layout has to be set on the content
    // before this call.
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *done = PanelStyle::accentButton(QStringLiteral("Done"), palette, this);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);
}
