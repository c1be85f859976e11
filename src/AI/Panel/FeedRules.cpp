#include "AI/Panel/FeedRules.h"

#include "AI/Backends/BuiltInAI.h"
#include "AI/Backends/ClaudeFailure.h"
#include "AI/CleanView/PageModeMenuModel.h"

namespace FeedRules {

QList<Block> blocks(const Facts &facts)
{
    const std::pair<bool, Block> each[] = {
        {true, Block::header},
        {facts.proactivityOff, Block::proactivityNotice},
        {facts.followUp, Block::followUp},
        {facts.shareRecap, Block::shareRecap},
        {facts.recordingResults, Block::recordingResults},
        {facts.callQuestions, Block::callQuestions},
        {facts.working, Block::working},
        {facts.failedHere, Block::failure},
        {facts.adviceNote, Block::adviceNote},
        {facts.methodologyOffer, Block::methodologyOffer},
        {facts.longNote, Block::longNote},
        {facts.hasAdvice, Block::advice},
        {!facts.hasAdvice, Block::emptyAdvice},
        {facts.research, Block::research},
        {facts.links, Block::links},
    };
    QList<Block> out;
    for (const auto &[shown, block] : each)
        if (shown)
            out.append(block);
    return out;
}

QString proactivityNotice(const std::optional<FolderMeta> &notebookMeta)
{
    const QString global = QStringLiteral("Proactive AI is off (Settings \u25B8 AI). \u201CRun Now\u201D still works.");
    const QString notebook = QStringLiteral("Proactive AI is off for this notebook. \u201CRun Now\u201D still works.");
    if (!notebookMeta)
        return global;
    if (notebookMeta->proactivity() != Proactivity::inherit || notebookMeta->aiPrivate())
        return notebook;
    return global;
}

QString workingLine(const std::optional<QString> &progress, const std::optional<QString> &phase)
{
    if (progress)
        return *progress;
    if (phase)
        return *phase;
    return QStringLiteral("Reading your notes\u2026");
}

FailureNotice failureNotice(const QString &text, const std::optional<QString> &statusName)
{
    FailureNotice notice{text, std::nullopt, false};
    if (BuiltInAI::offersOwnAI(text))
        notice.connectTitle = text.contains(QStringLiteral("connect another AI"))
                                  ? QStringLiteral("Connect Another AI\u2026")
                                  : QStringLiteral("Connect Your Own AI\u2026");
    notice.runNow = text == ClaudeFailure(ClaudeFailure::Stalled{}).sentence(statusName);
    return notice;
}

CheckState checkState(const ChecklistItem &item)
{
    if (item.state == u"done")
        return CheckState::done;
    if (item.state == u"partial")
        return CheckState::partial;
    if (item.state == u"missing")
        return CheckState::missing;
    return item.present ? CheckState::done : CheckState::missing;
}

QString word(CheckState state)
{
    switch (state) {
    case CheckState::done:
        return QStringLiteral("done");
    case CheckState::partial:
        return QStringLiteral("partial");
    case CheckState::missing:
        break;
    }
    return QStringLiteral("missing");
}

QString checklistHeading(NoteMode mode, const QList<ChecklistItem> &checklist)
{
    return methodologyName(mode) + QStringLiteral(" \u00B7 ") + countLine(checklist);
}

QList<Group> groups(const PageAdvice &advice)
{
    using Kind = AdviceItem::Kind;
    QList<Group> out{{Kind::gap, QStringLiteral("Gaps"), {}},
                     {Kind::action, QStringLiteral("Action items"), {}},
                     {Kind::objection, QStringLiteral("Objections and concerns"), {}},
                     {Kind::budget, QStringLiteral("Budget signals"), {}},
                     {Kind::decisionMaker, QStringLiteral("Decision makers"), {}}};
    for (const AdviceItem &item : advice.items())
        for (Group &group : out)
            if (group.kind == item.kind)
                group.items.append(item);
    out.removeIf([](const Group &group) { return group.items.isEmpty(); });
    return out;
}

QString questionsHeading(qsizetype count)
{
    return (count == 4 ? QStringLiteral("4 questions") : QStringLiteral("Questions")) + QStringLiteral(" to ask");
}

const QString &addQuestionsHelp()
{
    static const QString text = QStringLiteral("Adds them under \u201CQuestions for next call\u201D");
    return text;
}

} // namespace FeedRules
