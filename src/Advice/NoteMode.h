#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A page's or a notebook's note type: how the AI is to read the page, with the built-in template that carries
// the type's checklist. The raw value is the stored form everywhere (front matter, meta files, template file
// names, saved advice).
// Thread: any (plain values and fixed tables). Failure: none; a word that names no type gives none.
enum class NoteMode { general, meeting, sales, research, build, bant, spiced, kickoff, discovery, demo, qbr, oneOnOne };

QString toRaw(NoteMode mode);
// Exact and case-sensitive: "Sales" or " sales" names no type.
std::optional<NoteMode> noteModeFromRaw(QStringView word);
// In declaration order, the order in which template files are seeded.
const QList<NoteMode> &allNoteModes();

QString label(NoteMode mode);
// The name of the symbol shown beside the label in menus; the panel draws it.
QString icon(NoteMode mode);
QString defaultTemplate(NoteMode mode);
// The sales methodologies: sales (MEDDPICC), bant and spiced.
bool isMethodology(NoteMode mode);

// The meeting templates (Discovery Call, Demo, QBR, 1:1), in the order every list of them shows them. Other
// lists of note types keep them out by `isMeetingTemplate`.
const QList<NoteMode> &meetingTemplates();
bool isMeetingTemplate(NoteMode mode);
// One sentence on what a meeting template is for; any other type's is its label.
QString plainDescription(NoteMode mode);
// A meeting template's section headings, in order; none for other types.
QStringList outlineHeadings(NoteMode mode);
// The text a new page of the type starts with: its first line ("Attendees: ", "With: " for a 1:1), a blank line,
// then each heading as a level-two heading followed by a blank line.
QString outline(NoteMode mode);
// The level-two headings of `outlineHeadings` alone, each followed by a blank line.
QString headingsMarkdown(NoteMode mode);
// The meeting template a meeting's title suggests (qbr, one-on-one, demo, discovery are tried in that order),
// by its words anywhere in the title, lower-cased with "-" read as a space and padded with a space each side.
std::optional<NoteMode> suggestedForTitle(QStringView title);

// Lower-case section names that say nothing about a page's subject ("notes", "quick notes", "inbox"…).
const QSet<QString> &genericSectionNames();

// The raw values of note types that no longer exist, with the label each had.
const QList<QPair<QString, QString>> &removedNoteModes();

// The pieces of a template's checklist line, as written: the text after the first colon of the first line that
// begins "Checklist items", cut at every ";"; none without such a line or colon.
QList<QStringView> checklistPieces(QStringView templateText);
// The checklist item names of a template text: the items after the first colon of the first line that
// begins "Checklist items", each without its parenthesised hint, in the template's order and wording.
QStringList checklistItems(QStringView templateText);
