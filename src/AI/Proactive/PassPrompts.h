#pragma once

#include "AI/Service/ClaudeService.h"
#include "Advice/Methodology.h"
#include "Advice/NoteMode.h"
#include "Storage/LibraryModel.h"

#include <QString>

#include <functional>
#include <optional>

// What a pass says to the AI: the system prompts of its sessions, the warm-up, the subject question, and the
// messages that carry a page (whole, or only what changed since the session last saw it) with the note type's
// mode block. The texts are the same for every back end.
// Thread: any (pure; templates are read through the function handed in). Failure: none.
namespace PassPrompts {

QString adviceSystemPrompt();
QString cleanUpSystemPrompt();
QString subjectSystemPrompt();
const PassSchema &subjectSchema();
// The ping of a session's warm-up and recycling.
QString warmUp();

// Where a page's note type can come from, first to last: its own front matter, its notebook, the caller.
struct ModeSources {
    // The front matter's "mode" as written.
    std::optional<QString> pageMode;
    std::optional<NoteMode> notebookMode;
    // A type's template in force.
    std::function<QString(NoteMode)> templateOf;
};
// The front matter's mode when it names a note type.
std::optional<NoteMode> pageNoteMode(const std::optional<QString> &raw);
// Names the type and where it came from, with its template; without one it asks the AI to detect the type.
// `detected` counts only when no type is given and it is not general.
QString modeBlock(const ModeSources &sources, const std::optional<NoteMode> &detected,
                  const std::optional<NoteMode> &type);

// The sections changed, removed and unchanged between what the session last received and the body.
QString changesBlock(const QString &previous, const QString &body);

// "<proactive-pass kind=… page=… written=… title=…>" and a line break.
QString openingLine(const QString &kind, const PageInfo &info);

struct Message {
    PageInfo info;
    QString body;
    ModeSources mode;
    std::optional<NoteMode> type;
    // Whole page, else the changes since `sentBody`.
    bool full = true;
    QString sentBody;
};

struct AdviceMessage : Message {
    // The subject exchange's read of the note.
    std::optional<QString> read;
    // Call transcript since the last pass.
    std::optional<QString> heard;
    std::optional<Methodology> methodology;
    Methodology::Stage stage = Methodology::Stage::intro;
    // The rules' hints block for the page (AdviceRules::hintsBlock), worked out once per pass.
    QString hints;
};
QString adviceMessage(const AdviceMessage &message);

struct PolishMessage : Message {
    // The note type of the page's stored advice.
    std::optional<NoteMode> detected;
};
QString polishMessage(const PolishMessage &message);

// The subject question: the title and the first `limit` characters of the body.
QString subjectMessage(const QString &title, const QString &body, qsizetype limit);

} // namespace PassPrompts
