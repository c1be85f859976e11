#pragma once

#include "AI/Backends/AIConnection.h"
#include "AI/Proactive/PassPrompts.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "Advice/AdviceRules.h"

#include <QPromise>

// One pass while it runs: what it read, what it decided and the sessions it talks to.
// Thread: main thread only. Failure: none.
struct ProactiveEngine::Run {
    QString pageID;
    PassTrigger trigger = PassTrigger::manual;
    QPromise<bool> promise;
    // The exit steps are due.
    bool armed = false;
    // It got past its opening checks.
    bool started = false;
    bool phaseSet = false;
    // Typing resumed on its page while it ran.
    bool cancelled = false;

    PageInfo info;
    PageDocument doc;
    QString body;
    std::optional<Heard> heard;
    QDateTime passStart;
    QString adviceModel;
    QString polishModel;
    std::shared_ptr<AISession> adviceSession;
    std::shared_ptr<AISession> polishSession;
    std::shared_ptr<AISession> subjectSession;
    AIConnection connection = AIConnection::claudeCode();
    bool stepwise = false;
    bool chosen = false;
    std::optional<Methodology> methodology;
    std::optional<NoteMode> type;
    std::optional<QString> read;
    // Worked out on the pool from copies: the page's rule-based hints and words, every note type's template
    // in force and the instructions' vocabulary.
    QString hints;
    Methodology::Stage stage = Methodology::Stage::intro;
    QHash<NoteMode, QString> templates;
    QSet<QString> vocabulary;
    QSet<QString> pageWords;
    QSet<QString> pageCheckWords;
    // Which placeholders the user typed: the clean-up keeps those.
    std::optional<AdviceRules::OwnPlaceholders> placeholders;
    bool adviceFull = true;
    bool polishFull = true;
    QString adviceMessage;
    QString polishMessage;

    PassPrompts::ModeSources modeSources(const ProactiveEngine &engine) const
    {
        return {doc.mode(), engine.notebookMode(pageID),
                [templates = templates](NoteMode m) { return templates.value(m, defaultTemplate(m)); }};
    }

    // What both messages carry: the page, its note type and whether it goes whole.
    void fill(PassPrompts::Message &m, ProactiveEngine &engine, bool full, PassRole role) const
    {
        m.info = info;
        m.body = body;
        m.mode = modeSources(engine);
        m.type = type;
        m.full = full;
        m.sentBody = engine.m_sentBody.value(role);
    }

    // What each message is made of, gathered on the main thread; the making may then run anywhere.
    PassPrompts::AdviceMessage adviceInput(ProactiveEngine &engine, bool full) const
    {
        PassPrompts::AdviceMessage m;
        fill(m, engine, full, PassRole::advice);
        m.read = read;
        if (heard)
            m.heard = heard->text;
        m.methodology = methodology;
        m.stage = stage;
        m.hints = hints;
        return m;
    }

    PassPrompts::PolishMessage polishInput(ProactiveEngine &engine, bool full) const
    {
        PassPrompts::PolishMessage m;
        fill(m, engine, full, PassRole::polish);
        if (const std::optional<PageAdvice> stored = engine.loadAdvice(pageID))
            m.detected = stored->mode;
        return m;
    }

    QString buildAdvice(ProactiveEngine &engine, bool full) const { return PassPrompts::adviceMessage(adviceInput(engine, full)); }
    QString buildPolish(ProactiveEngine &engine, bool full) const { return PassPrompts::polishMessage(polishInput(engine, full)); }
};
