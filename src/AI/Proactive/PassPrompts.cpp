#include "AI/Proactive/PassPrompts.h"

#include "Advice/PageSections.h"
#include "Advice/TextUnits.h"
#include "Storage/YAMLMap.h"

#include <QJsonArray>
#include <QLocale>
#include <QStringList>

namespace PassPrompts {
namespace {

QString attribute(QString value)
{
    return value.replace(u'"', u'\'');
}

QString withTemplate(const ModeSources &sources, NoteMode mode)
{
    return sources.templateOf ? sources.templateOf(mode) : defaultTemplate(mode);
}

QString closing()
{
    return QStringLiteral("</proactive-pass>");
}

} // namespace

QString adviceSystemPrompt()
{
    static const QString prompt = QStringList{
        QStringLiteral("You are the note-taking partner inside Velt. Read the page (or what changed since your last "
                       "pass), THIS PAGE ONLY, and reply with JSON Lines only: one compact JSON object per line, no "
                       "prose, no code fences, in this order:"),
        QStringLiteral("{\"read\":\"one or two sentences: what this note is about and what the person is working "
                       "toward\"}"),
        QStringLiteral("{\"mode\":\"general|meeting|sales|research|build|bant|spiced|kickoff\"}"),
        QStringLiteral("{\"checklist\":{\"item\":\"…\",\"state\":\"done|partial|missing\",\"note\":\"one-line "
                       "reason\"}}  (one line per checklist item of the note type)"),
        QStringLiteral("{\"point\":{\"kind\":\"gap\",\"text\":\"what's missing\",\"source\":\"note\",\"quote\":\"the "
                       "exact words in the page it is about\"}}"),
        QStringLiteral("{\"point\":{\"kind\":\"action\",\"text\":\"…\",\"source\":\"note\",\"quote\":\"the exact "
                       "words in the page\",\"owner\":\"…\",\"due\":\"…\"}}  (owner and due only when the page says "
                       "them, as it words them: a time without a date stays just a time, and a relative date "
                       "(\"Friday\", \"next week\") counts from the note's written date)"),
        QStringLiteral("{\"point\":{\"kind\":\"objection|budget|decision_maker\",\"text\":\"…\",\"source\":\"note\","
                       "\"quote\":\"the exact words in the page\"}}  (only when the note type's \"Advice looks for\" "
                       "line names them: each objection or concern raised; each budget signal (money set aside, "
                       "price talk, approvals, renewal or expansion); each person who decides or signs, with their "
                       "role)"),
        QStringLiteral("{\"point\":{\"kind\":\"question\",\"text\":\"…?\",\"source\":\"note|methodology|suggestion\","
                       "\"element\":\"…\",\"quote\":\"…\"}}  (questions for the next call, one short sentence each, "
                       "15 words at most, most useful first, up to six: from this page, from the <methodology> "
                       "element named, or your own suggestion quoting what in the page prompted it)"),
        QStringLiteral("{\"element\":{\"name\":\"…\",\"status\":\"known|partial|missing\",\"quote\":\"…\"}}  (only "
                       "with a <methodology>: one line per element, as this page answers it)"),
        QStringLiteral("{\"entity\":{\"kind\":\"person\",\"name\":\"…\",\"company\":\"…\",\"quote\":\"…\"}}  (each "
                       "real person named in the page, full name as written, with the company the page links them "
                       "to, or \"\" when it doesn't)"),
        QStringLiteral("{\"entity\":{\"kind\":\"company\",\"name\":\"…\",\"quote\":\"…\"}}  (each company or "
                       "organization named in the page, by its usual name)"),
        QStringLiteral("{\"entity\":{\"kind\":\"press\",\"company\":\"…\",\"topic\":\"…\",\"quote\":\"…\"}}  (each "
                       "mention of a press release, announcement or news story: the company it's about and its "
                       "subject in a few words)"),
        QStringLiteral("Every point quotes the page. Nothing invented, no padding. <hints> are rule-based "
                       "observations: use them only where they matter. Always give the complete advice for the "
                       "whole page."),
    }.join(u'\n');
    return prompt;
}

QString cleanUpSystemPrompt()
{
    static const QString prompt = QStringList{
        QStringLiteral("Inside Velt you keep a clean version of the user's rough notes: a professional rendering of "
                       "the WHOLE page — clean headings, grammar fixed, fragments made into sentences, bullets "
                       "grouped, tables built from list-style data — keeping every fact, number and name, inventing "
                       "nothing. Plain text only: no annotations such as [implied] or [inferred]. Reply with JSON "
                       "Lines only: one compact JSON object per line, no prose, no code fences:"),
        QStringLiteral("{\"heading\":\"…\",\"markdown\":\"…\",\"source\":[\"exact raw line\", …]}  (one line per "
                       "polished section, in order; \"source\" quotes, verbatim, the raw lines it rewrites)"),
        QStringLiteral("When you're sent the whole page, reply with every section. When you're sent only the "
                       "sections that changed, reply with just the polished sections that change as a result (one "
                       "with an existing heading replaces it), then {\"remove\":[\"heading\", …]} for sections that "
                       "no longer apply, then {\"order\":[\"heading\", …]} listing every section heading."),
    }.join(u'\n');
    return prompt;
}

QString subjectSystemPrompt()
{
    return QStringLiteral(
        "You read notes and say what they are about. Reply with one JSON object: {\"read\":\"…\",\"mode\":\"…\"}. "
        "read: one or two plain sentences with the subject (who, which company or project), what the person is "
        "trying to do, and key dates or next events. mode: general, meeting, sales, research or build. Nothing else.");
}

const PassSchema &subjectSchema()
{
    static const PassSchema schema = [] {
        QJsonArray modes;
        for (NoteMode m : {NoteMode::general, NoteMode::meeting, NoteMode::sales, NoteMode::research, NoteMode::build})
            modes.append(toRaw(m));
        const QJsonObject properties{
            {QStringLiteral("read"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}},
            {QStringLiteral("mode"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("enum"), modes}}},
        };
        return PassSchema{QStringLiteral("subject"),
                             QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                         {QStringLiteral("properties"), properties},
                                         {QStringLiteral("required"),
                                          QJsonArray{QStringLiteral("read"), QStringLiteral("mode")}}}};
    }();
    return schema;
}

QString warmUp()
{
    return QStringLiteral("(Warm-up: reply with just ok.)");
}

std::optional<NoteMode> pageNoteMode(const std::optional<QString> &raw)
{
    if (!raw)
        return std::nullopt;
    return noteModeFromRaw(YAMLMap::unquote(TextUnits::trimWhitespaceAndLineBreaks(*raw)));
}

QString modeBlock(const ModeSources &sources, const std::optional<NoteMode> &detected,
                  const std::optional<NoteMode> &type)
{
    const auto named = [&](const QString &origin, NoteMode mode) -> QString {
        return QStringLiteral("<mode ") + origin + QStringLiteral("=\"") + toRaw(mode) + QStringLiteral("\">\n") +
               withTemplate(sources, mode) + QStringLiteral("\n</mode>\n");
    };
    if (const std::optional<NoteMode> own = pageNoteMode(sources.pageMode))
        return named(QStringLiteral("set-by-user"), *own);
    if (sources.notebookMode)
        return named(QStringLiteral("set-by-notebook"), *sources.notebookMode);
    if (type)
        return named(QStringLiteral("detected"), *type);
    if (detected && *detected != NoteMode::general)
        return named(QStringLiteral("detected"), *detected);
    QString block = QStringLiteral("<mode>Detect the note type (general, meeting, sales, research or build) and apply "
                                   "its rules:\n");
    for (NoteMode mode : {NoteMode::meeting, NoteMode::sales, NoteMode::research, NoteMode::build})
        block += u'[' + toRaw(mode) + QStringLiteral("] ") + withTemplate(sources, mode) + u'\n';
    return block + QStringLiteral("</mode>\n");
}

QString changesBlock(const QString &previous, const QString &body)
{
    const auto shown = [](const QString &heading) {
        return heading.isEmpty() ? QStringLiteral("(top of page)") : heading;
    };
    const PageSections::Changes changes = PageSections::changes(previous, body);
    QString block = QStringLiteral("<changes since=\"your last pass on this page\">\n");
    for (const PageSections::Change &change : changes.changed)
        block += QStringLiteral("<section heading=\"") + attribute(shown(change.heading)) + QStringLiteral("\" status=\"") +
                 change.status + QStringLiteral("\">\n") + change.text + QStringLiteral("\n</section>\n");
    for (const QString &removed : changes.removed)
        block += QStringLiteral("<removed-section heading=\"") + attribute(shown(removed)) + QStringLiteral("\"/>\n");
    if (!changes.unchanged.isEmpty()) {
        QStringList quoted;
        for (const QString &heading : changes.unchanged)
            quoted.append(u'“' + shown(heading) + u'”');
        block += QStringLiteral("<unchanged-sections>") + quoted.join(QStringLiteral(", ")) +
                 QStringLiteral("</unchanged-sections>\n");
    }
    return block + QStringLiteral("</changes>\n");
}

QString openingLine(const QString &kind, const PageInfo &info)
{
    const QString written = QLocale::c().toString(info.created.toLocalTime().date(), QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("<proactive-pass kind=\"") + kind + QStringLiteral("\" page=\"") + info.id +
           QStringLiteral("\" written=\"") + written + QStringLiteral("\" title=\"") + attribute(info.title) +
           QStringLiteral("\">\n");
}

QString adviceMessage(const AdviceMessage &m)
{
    QString text = openingLine(QStringLiteral("advice"), m.info) + modeBlock(m.mode, std::nullopt, m.type);
    if (m.read)
        text += QStringLiteral("<read note=\"what this note is about; the filter for everything else\">") + *m.read +
                QStringLiteral("</read>\n");
    if (m.heard)
        text += QStringLiteral("<heard note=\"said on the call since your last pass, from a transcript: use it for gaps, "
                               "action items and questions as well as the page; points may quote it. Each line says "
                               "who spoke: You (the person writing this note) or Them (the others on the call); an "
                               "action item says who committed to it\">\n") +
                *m.heard + QStringLiteral("\n</heard>\n");
    if (m.full) {
        text += QStringLiteral("<page>\n") + m.body + QStringLiteral("\n</page>\n") + m.hints;
        if (m.methodology)
            text += m.methodology->block(m.stage);
    } else {
        text += changesBlock(m.sentBody, m.body) + QStringLiteral("Reply with the complete, updated advice for the whole page.\n");
    }
    return text + closing();
}

QString polishMessage(const PolishMessage &m)
{
    QString text = openingLine(QStringLiteral("polish"), m.info) + modeBlock(m.mode, m.detected, m.type);
    if (m.full)
        text += QStringLiteral("<page>\n") + m.body + QStringLiteral("\n</page>\n");
    else
        text += changesBlock(m.sentBody, m.body) +
                QStringLiteral("Reply with only the polished sections that change, then the remove and order lines.\n");
    return text + closing();
}

QString subjectMessage(const QString &title, const QString &body, qsizetype limit)
{
    return QStringLiteral("<note title=\"") + attribute(title) + QStringLiteral("\">\n") + TextUnits::left(body, limit) +
           QStringLiteral("\n</note>");
}

} // namespace PassPrompts
