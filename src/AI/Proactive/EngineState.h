#pragma once

#include "Advice/Methodology.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The plain values the proactive engine and its peers share: why a pass runs, what the engine is doing, the
// inputs of a page's latest pass and the two conversations a pass talks to. Peers that act on a pass's
// results (finishing, merging, side files, to-do rows) take these and never the engine itself.
// Thread: any (plain values). Failure: none; a raw word that names no trigger gives none.

// Why a pass runs. Only `manual` is a manual pass; the others are automatic. Declaration order is the
// stored order of the raw values.
enum class PassTrigger { typingPause, paragraphEnd, leftPage, manual, recording };

// "typingPause", "paragraphEnd", "leftPage", "manual", "recording": the word timing lines name a trigger by.
QString toRaw(PassTrigger trigger);
std::optional<PassTrigger> passTriggerFromRaw(QStringView word);
inline bool isManual(PassTrigger trigger) { return trigger == PassTrigger::manual; }

// What the engine is doing, as the status badge shows it. Only the payload of the state's kind counts in a
// comparison, so an observer is told nothing when an equal state is set again.
struct EngineState {
    enum class Kind { waiting, working, updated, paused, failed, idle };

    Kind kind = Kind::idle;
    // `waiting`: the trigger whose timer runs.
    PassTrigger trigger = PassTrigger::typingPause;
    // `working`: the page id; `paused` and `failed`: the sentence that says why.
    QString text;
    // `updated`: when the last pass finished.
    QDateTime at;

    static EngineState waiting(PassTrigger why) { return {Kind::waiting, why, {}, {}}; }
    static EngineState working(const QString &pageID) { return {Kind::working, {}, pageID, {}}; }
    static EngineState updated(const QDateTime &when) { return {Kind::updated, {}, {}, when}; }
    static EngineState paused(const QString &sentence) { return {Kind::paused, {}, sentence, {}}; }
    static EngineState failed(const QString &sentence) { return {Kind::failed, {}, sentence, {}}; }
    static EngineState idle() { return {}; }

    bool operator==(const EngineState &other) const
    {
        if (kind != other.kind)
            return false;
        switch (kind) {
        case Kind::waiting:
            return trigger == other.trigger;
        case Kind::working:
        case Kind::paused:
        case Kind::failed:
            return text == other.text;
        case Kind::updated:
            return at == other.at;
        case Kind::idle:
            return true;
        }
        return true;
    }
};

// The two AI conversations a pass talks to: the advice and the clean-up ("polish").
enum class PassRole { advice, polish };

// The inputs of one pass over a page, stored before any exchange starts and read by the advice exchange,
// the finishing and the grounding.
struct PassContext {
    QString title;
    // The page body as that pass read it from disk.
    QString body;
    std::optional<Methodology> methodology;
    Methodology::Stage stage = Methodology::Stage::intro;
    QString pageID;
    // The whole call transcript so far while the page is being recorded, else empty.
    QString heard;
    // The user chose the note type: in the page's front matter or by its notebook.
    bool chosen = false;
    // Where the user's note-type templates live.
    QString dataFolder;

    bool operator==(const PassContext &) const = default;
};
