#pragma once

#include "AI/Proactive/AdviceMerging.h"

#include "Advice/Methodology.h"
#include "Advice/PageAdvice.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The finished advice answer checked and completed by rules alone, against the page and the pass's inputs:
// only findings traced to the page stay, stripped of what merely repeats the prompts and note-type templates;
// at most 16 points are shown, questions go to the next call; open task lines the AI missed become action
// items (owner and date only as the line writes them) and the stored action items follow the advice's
// actions; thin advice gets rule hints; the read, the checklist in template order with rule verdicts, the
// methodology's elements and the deal stage are filled in.
// Thread: main (the advice exchange calls it once per finished answer; it reads the modes folder). Failure:
// none; without inputs (no pass recorded for the page) the advice stays as the AI gave it.
class AdviceFinishing {
public:
    AdviceFinishing() = delete;

    // One sentence's words (`AdviceRules::words`).
    using Words = QSet<QString>;
    using InstructionLines = QSet<Words>;

    // What the pass gave the AI about the page.
    struct Inputs {
        QString title;
        QString body;
        // The recent call transcript; empty without one.
        QString heard;
        std::optional<Methodology> methodology;
        Methodology::Stage stage = Methodology::Stage::intro;
        // The page or its notebook sets the note type.
        bool chosen = false;
        // Where the user's note-type templates live (the data folder); empty gives the built-in ones.
        QString dataFolder;
        InstructionLines instructions;

        AdviceMerging::Grounds grounds() const { return {body, heard, methodology}; }
    };

    static void finish(PageAdvice &advice, const Inputs *inputs);

    // The page's boxed line ("- [ ] …", as written) that an action item with this text stands for, the
    // first that says the same thing; none when the page holds no such task. The item is that task: its
    // tick is the line's box.
    static std::optional<QString> pageTask(const QString &actionText, const QString &body);

    // The word sets (more than one word) of every sentence the AI is given as instructions: the twelve
    // note-type templates in force, then `prompts` (the advice system prompt, the on-device model's advice
    // instructions, the subject exchange's system prompt).
    static InstructionLines instructionLines(const QString &dataFolder, const QStringList &prompts);
};
