#pragma once

#include "Advice/NoteMode.h"

#include <QList>
#include <QString>
#include <optional>

// The note types' template files as the checklist editor sees them: the picker's two sections, reading a
// type's file (the built-in text, with a sentence saying why, when the file can't be used), writing exactly
// the editor's text plus a final line break, and the items as the advice pass will read them.
// Thread: any; the files are small and read and written synchronously. Failure: `save` throws the atomic
// writer's `VeltError`, after which the file keeps its old bytes; reading never throws.
namespace ChecklistFiles {

// The picker's sections, each in declaration order.
QList<NoteMode> noteTypes();
QList<NoteMode> methodologyPacks();
QString pickerLabel(NoteMode mode);

QString path(NoteMode mode, const QString &dataFolder);
// Writes the built-in text of every type whose file is missing; failures are logged, never thrown.
void seed(const QString &dataFolder);

struct Loaded {
    QString text;
    std::optional<QString> problem; // why the built-in text stands in for the file's
    bool operator==(const Loaded &) const = default;
};
// Seeds, then reads the type's file as UTF-8.
Loaded load(NoteMode mode, const QString &dataFolder);
// The bytes a save writes: the text, with "\n" added when it doesn't end in one.
QString fileText(const QString &text);
void save(NoteMode mode, const QString &dataFolder, const QString &text);
// "Items: A · B · C", or "Items: " alone.
QString itemsPreview(const QString &text);

} // namespace ChecklistFiles

// The checklist editor's state: the type, the text being edited, the text as last loaded or saved, and the
// sentence of the last failure. Save is offered while the text differs from what the file holds; a save the
// disk refuses keeps it offered.
// Thread: one at a time. Failure: none thrown; a failed read or save is `problem`.
class ChecklistEditor {
public:
    explicit ChecklistEditor(QString dataFolder, NoteMode mode = NoteMode::sales);

    NoteMode mode() const { return m_mode; }
    const QString &text() const { return m_text; }
    const QString &saved() const { return m_saved; }
    const std::optional<QString> &problem() const { return m_problem; }
    bool saveEnabled() const { return m_text != m_saved; }

    // Unsaved edits of the previous type are dropped without a question.
    void switchTo(NoteMode mode);
    void load();
    void setText(const QString &text) { m_text = text; }
    // The built-in text in the editor; nothing is written until `save`.
    void reset();
    // True when the file now holds the text.
    bool save();

private:
    QString m_dataFolder;
    NoteMode m_mode;
    QString m_text;
    QString m_saved;
    std::optional<QString> m_problem;
};
