#pragma once

#include <QHashFunctions>
#include <QString>
#include <QVector>

#include <optional>
#include <variant>

// The AI's summary of a page's last recording, as the recorder keeps it per page and the results view shows
// it: where the summary stands, and once done the overview, the next steps and the methodology's gaps.
// Thread: plain values, used on any thread. Failure: none.
struct RecordingResults {
    struct NoAI { // no AI was asked; the message says why and that the transcript is in the note
        QString message;
        bool operator==(const NoAI &) const = default;
    };
    struct Failed { // the AI was asked and nothing usable came back
        QString message;
        bool operator==(const Failed &) const = default;
    };
    struct Working {
        bool operator==(const Working &) const = default;
    };
    struct Done {
        bool operator==(const Done &) const = default;
    };
    using State = std::variant<NoAI, Failed, Working, Done>;

    struct Step {
        QString text; // never empty
        std::optional<QString> owner;
        std::optional<QString> due; // the words that were said, not a date
        bool operator==(const Step &) const = default;
    };
    struct Gap {
        QString element; // the methodology's own name of the element
        QString text;    // what is still missing; never empty
        bool operator==(const Gap &) const = default;
    };

    State state = Working{};
    QString overview;
    QVector<Step> nextSteps;
    QVector<Gap> gaps; // empty when no methodology applies
    std::optional<QString> methodology;

    // "- [ ] " and the step's text, then " — " and its owner and due words joined by ", " when it has either.
    static QString stepMarkdown(const Step &step);

    bool operator==(const RecordingResults &) const = default;
};

inline size_t qHash(const RecordingResults::Step &step, size_t seed = 0)
{
    return qHashMulti(seed, step.text, step.owner.value_or(QString()), step.owner.has_value(), step.due.value_or(QString()),
                      step.due.has_value());
}

inline size_t qHash(const RecordingResults::Gap &gap, size_t seed = 0) { return qHashMulti(seed, gap.element, gap.text); }
