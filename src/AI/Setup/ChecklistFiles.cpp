/*
 * Keeps each note type's checklist in a Markdown file of its own and holds the editor's working
 * copy of one of them. Loading seeds missing files first and falls back to the built-in text when
 * a file can't be used. `ChecklistEditor` compares its text with the last loaded or saved text to
 * decide whether Save is offered.
 */
#include "AI/Setup/ChecklistFiles.h"

#include "Advice/ModeTemplates.h"
#include "Platform/Error.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace ChecklistFiles {

namespace {
// Also decides the second section: a mode from `allNoteModes` that isn't listed here appears among
// the methodology packs.
const QList<NoteMode> kNoteTypes{NoteMode::general, NoteMode::meeting, NoteMode::sales, NoteMode::research,
                                 NoteMode::build};

QString fileName(NoteMode mode) { return toRaw(mode) + QStringLiteral(".md"); }

// The file's text, or the built-in one with the sentence on why the file can't be shown.
ChecklistFiles::Loaded templateOrFallback(NoteMode mode, const QString &file)
{
    const QString shown = QStringLiteral("“") + fileName(mode) + QStringLiteral("”");
    const QString fallback = QStringLiteral(", so the built-in checklist is shown. Save replaces the file.");
    const auto builtIn = [&](const QString &why) { return ChecklistFiles::Loaded{defaultTemplate(mode), why + fallback}; };
    // Tested before opening, so a folder gets its own sentence instead of the general read
    // failure.
    if (QFileInfo(file).isDir())
        return builtIn(shown + QStringLiteral(" is a folder"));
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return builtIn(QStringLiteral("Velt couldn't read ") + shown);
    // Stateless decoding reports a character cut off at the end of the file as an error instead of
    // waiting for more bytes.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(f.readAll());
    if (decode.hasError())
        return builtIn(shown + QStringLiteral(" isn't UTF-8 text"));
    return {std::move(text), std::nullopt};
}
} // namespace

QList<NoteMode> noteTypes() { return kNoteTypes; }

QList<NoteMode> methodologyPacks()
{
    QList<NoteMode> packs;
    for (NoteMode mode : allNoteModes())
        if (!kNoteTypes.contains(mode))
            packs.append(mode);
    return packs;
}

QString pickerLabel(NoteMode mode)
{
    return mode == NoteMode::sales ? QStringLiteral("Sales Call (MEDDPICC)") : label(mode);
}

QString path(NoteMode mode, const QString &dataFolder)
{
    return QDir(ModeTemplates::folder(dataFolder)).filePath(fileName(mode));
}

void seed(const QString &dataFolder) { ModeTemplates::seedModes(dataFolder); }

Loaded load(NoteMode mode, const QString &dataFolder)
{
    // Comes first, so that a file that was merely missing is normally read back without a problem
    // sentence.
    seed(dataFolder);
    return templateOrFallback(mode, path(mode, dataFolder));
}

QString fileText(const QString &text)
{
    // "A" becomes "A\n", "A\n" stays as it is, and an empty text becomes a single line break.
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

void save(NoteMode mode, const QString &dataFolder, const QString &text)
{
    SafeWrite::write(fileText(text), path(mode, dataFolder));
}

QString itemsPreview(const QString &text)
{
    return QStringLiteral("Items: ") + checklistItems(text).join(QStringLiteral(" · "));
}

} // namespace ChecklistFiles

ChecklistEditor::ChecklistEditor(QString dataFolder, NoteMode mode) : m_dataFolder(std::move(dataFolder)), m_mode(mode) {}

void ChecklistEditor::switchTo(NoteMode mode)
{
    m_mode = mode;
    load();
}

void ChecklistEditor::load()
{
    ChecklistFiles::Loaded loaded = ChecklistFiles::load(m_mode, m_dataFolder);
    m_text = loaded.text;
    m_saved = loaded.text;
    m_problem = loaded.problem;
}

// `m_saved` is left alone, so Save is offered whenever the built-in text differs from it.
void ChecklistEditor::reset() { m_text = defaultTemplate(m_mode); }

bool ChecklistEditor::save()
{
    try {
        ChecklistFiles::save(m_mode, m_dataFolder, m_text);
    } catch (const VeltError &error) {
        // Taking the text as saved would grey out Save over a file that still holds the old words.
        m_problem = error.sentence();
        return false;
    }
    // Holds the editor's text without the line break the file may have gained; otherwise Save
    // would stay on after saving "A" as "A\n".
    m_saved = m_text;
    m_problem.reset();
    return true;
}
