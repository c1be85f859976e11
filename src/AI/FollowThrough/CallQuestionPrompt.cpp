/*
 * Turns a page and its call transcript into a request for questions, and the AI's reply into a
 * short list of advice items. The body is split by its headings into transcript and note, `prompt`
 * wraps both with the questions now showing, and `systemPrompt` and `schema` ask for the form that
 * `parse` reads. `parse` and `merge` share `sameQuestion`, so a repeat within one reply and a
 * repeat between two replies are judged alike. Nothing is kept between calls but constants.
 */
#include "AI/FollowThrough/CallQuestionPrompt.h"

#include "AI/FollowThrough/QuestionRefreshRule.h"
#include "Advice/AdviceRules.h"
#include "Advice/NextQuestions.h"
#include "Platform/Graphemes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

namespace CallQuestionPrompt {

namespace {

const QString kTranscriptHeading = QStringLiteral("## Transcript");
const QString kLevelTwo = QStringLiteral("## ");

QString trimmedHorizontally(const QString &line)
{
    qsizetype from = 0;
    qsizetype to = line.size();
    const auto blank = [](QChar c) { return c.isSpace() && c != u'\n'; };
    // A line of nothing but blanks moves `from` up to `to`, so the second loop does not run and
    // the result is empty.
    while (from < to && blank(line[from]))
        ++from;
    while (to > from && blank(line[to - 1]))
        --to;
    return line.mid(from, to - from);
}

} // namespace

QString transcriptSections(const QString &body)
{
    QStringList taken;
    bool inside = false;
    for (const QString &line : body.split(u'\n')) {
        // The match is exact: "## Transcript" followed by a space closes a section instead of
        // opening one. A "### " line does not start with "## ", so it stays part of the section.
        if (line.startsWith(kLevelTwo))
            inside = line == kTranscriptHeading;
        else if (inside && !trimmedHorizontally(line).isEmpty())
            taken << line;
    }
    return taken.join(u'\n');
}

QString withoutTranscript(const QString &body)
{
    QStringList kept;
    bool skipping = false;
    for (const QString &line : body.split(u'\n')) {
        // This test must come first, because the transcript heading also starts with "## " and the
        // other branch would end the skipping at once.
        if (line == kTranscriptHeading)
            skipping = true;
        else if (line.startsWith(kLevelTwo))
            skipping = false;
        // The flag is already set for the current line, so the transcript heading is dropped and
        // the heading that ends the section is kept.
        if (!skipping)
            kept << line;
    }
    return kept.join(u'\n');
}

QString prompt(const QString &title, const QString &note, const QString &transcript, const QStringList &current)
{
    // Double quotes in the title become single ones, so that it cannot end the attribute early: Q3
    // "final" is sent as Q3 'final'.
    QString out = QStringLiteral("<call-questions title=\"") + QString(title).replace(u'"', u'\'')
                  + QStringLiteral("\">\n<note>\n") + note + QStringLiteral("\n</note>\n<transcript>\n") + transcript
                  + QStringLiteral("\n</transcript>\n");
    if (!current.isEmpty()) {
        out += QStringLiteral("<current-questions>\n");
        for (qsizetype i = 0; i < current.size(); ++i)
            out += QString::number(i + 1) + QStringLiteral(". ") + current[i] + u'\n';
        out += QStringLiteral("</current-questions>\n");
    }
    return out + QStringLiteral("</call-questions>");
}

const QString &systemPrompt()
{
    static const QString text = QStringLiteral(
        "You help someone during a live meeting. From the transcript so far and their notes, write the four most "
        "useful questions (always four) for them to ask next, from what was said on the call: points left open, "
        "things the others raised that need a follow-up, commitments with no owner or date, unclear next steps. "
        "Each transcript line says who spoke: \"You\" is the person taking these notes, \"Them\" is the others on "
        "the call. Reply with one JSON object: {\"questions\":[{\"text\":\"\u2026\",\"quote\":\"\u2026\"}]}. text: "
        "one short question (at most 15 words) they can ask now. quote: the transcript line it comes from, copied "
        "exactly. Even when little has been said yet, ask four from what there is and the note; never an empty "
        "list. Never a question the transcript already answers. Never a link, a meeting ID or a passcode. When "
        "<current-questions> are given, they're the ones showing now: keep each one that's still worth asking, "
        "with its text copied exactly, and replace only those the transcript has answered or that no longer fit "
        "what's being discussed.");
    return text;
}

const PassSchema &schema()
{
    static const PassSchema value = [] {
        const QJsonObject string{{QStringLiteral("type"), QStringLiteral("string")}};
        // `text` alone is required, as in `parse`, which accepts a question without a quote.
        const QJsonObject item{
            {QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("text"), string}, {QStringLiteral("quote"), string}}},
            {QStringLiteral("required"), QJsonArray{QStringLiteral("text")}}};
        const QJsonObject questions{{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), item}};
        return PassSchema{QStringLiteral("call_questions"),
                          QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                                      {QStringLiteral("properties"), QJsonObject{{QStringLiteral("questions"), questions}}},
                                      {QStringLiteral("required"), QJsonArray{QStringLiteral("questions")}}}};
    }();
    return value;
}

bool sameQuestion(const QString &a, const QString &b)
{
    const QSet<QString> wa = AdviceRules::words(a);
    const QSet<QString> wb = AdviceRules::words(b);
    // With no significant words on one side there is nothing to share, and an empty smaller set
    // would make the division below divide by zero.
    if (wa.isEmpty() || wb.isEmpty())
        return AdviceRules::normalized(a) == AdviceRules::normalized(b);
    const QSet<QString> &smaller = wa.size() <= wb.size() ? wa : wb;
    const QSet<QString> &larger = wa.size() <= wb.size() ? wb : wa;
    const auto shared = std::count_if(smaller.cbegin(), smaller.cend(), [&](const QString &w) { return larger.contains(w); });
    // Measured against the smaller set, so a short question matches a longer one that contains it.
    // Three of four words shared gives 0.75 and matches; two of three gives 0.67 and does not.
    return double(shared) / double(smaller.size()) >= 0.75;
}

AdviceItem question(const QString &text, const std::optional<QString> &quote)
{
    AdviceItem item;
    item.kind = AdviceItem::Kind::question;
    item.text = text;
    item.quote = quote;
    item.fromLabel = QStringLiteral("From the call");
    return item;
}

QList<AdviceItem> parse(const QString &reply)
{
    // Taking the first "{" to the last "}" drops any prose or code fence the AI put around the
    // object.
    const qsizetype open = reply.indexOf(u'{');
    const qsizetype close = reply.lastIndexOf(u'}');
    if (open < 0 || close < 0 || open >= close)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.mid(open, close - open + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue list = document.object().value(QStringLiteral("questions"));
    if (!list.isArray())
        return {};
    const QJsonArray array = list.toArray();
    // One element that is not an object rejects the whole reply, while an object with unusable
    // text is just skipped below.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return {};
    QList<AdviceItem> accepted;
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        const QJsonValue textValue = object.value(QStringLiteral("text"));
        if (!textValue.isString())
            continue;
        QString text = textValue.toString().trimmed();
        // Measured before the question mark is added, so six graphemes fail even though the mark
        // would make seven. Fifteen words pass, sixteen do not.
        if (Graphemes::count(text) < 7 || QuestionRefreshRule::wordCount(text) > 15 || NextQuestions::looksLikeData(text))
            continue;
        if (!text.endsWith(u'?'))
            text += u'?';
        // The earlier of two like questions wins, and the repeat does not use up one of the
        // places.
        if (std::any_of(accepted.cbegin(), accepted.cend(),
                        [&](const AdviceItem &item) { return sameQuestion(item.text, text); }))
            continue;
        const QJsonValue quoteValue = object.value(QStringLiteral("quote"));
        // A missing, blank or non-text quote becomes none rather than an empty string, and the
        // question still counts.
        std::optional<QString> quote;
        if (quoteValue.isString() && !quoteValue.toString().trimmed().isEmpty())
            quote = quoteValue.toString().trimmed();
        accepted << question(text, quote);
        if (accepted.size() == most)
            break;
    }
    return accepted;
}

QList<AdviceItem> merge(const QList<AdviceItem> &current, const QList<AdviceItem> &fresh)
{
    if (current.isEmpty())
        return fresh;
    // Fresh questions without a counterpart on screen, in reply order; they fill the slots that
    // come free.
    QList<AdviceItem> added;
    for (const AdviceItem &item : fresh)
        if (std::none_of(current.cbegin(), current.cend(),
                         [&](const AdviceItem &c) { return sameQuestion(c.text, item.text); }))
            added << item;
    QList<AdviceItem> out;
    for (const AdviceItem &item : current) {
        const bool kept = std::any_of(fresh.cbegin(), fresh.cend(),
                                      [&](const AdviceItem &f) { return sameQuestion(item.text, f.text); });
        // With A, B, C, D showing and B, E, D, F fresh, `added` holds E and F, so the result is E,
        // B, F, D. Once `added` runs out, an old question stays although the reply dropped it, so
        // an empty reply changes nothing.
        out << (kept || added.isEmpty() ? item : added.takeFirst());
    }
    out += added;
    // New questions are left over when fewer slots came free than there were additions, so the
    // list is cut back to the limit.
    return out.mid(0, most);
}

QString slowDown(const std::optional<QDateTime> &until, const QDateTime &now, const QLocale &locale)
{
    const QDateTime end = until.value_or(now.addSecs(60));
    // Rounded up, so 61 seconds reads as two minutes. An `until` already past gives zero or less
    // and reads as about a minute.
    const double minutes = std::ceil(double(now.msecsTo(end)) / 60000.0);
    QString when;
    if (minutes <= 1)
        when = QStringLiteral("in about a minute");
    else if (minutes > 59)
        when = QStringLiteral("at ") + locale.toString(end.toLocalTime().time(), QLocale::ShortFormat);
    else
        when = QStringLiteral("in about ") + QString::number(qint64(minutes)) + QStringLiteral(" minutes");
    return QStringLiteral("Your AI asked Velt to slow down. Questions refresh again ") + when + u'.';
}

const QString &nothingSaidSentence()
{
    static const QString text = QStringLiteral("Nothing has been said yet to ask about.");
    return text;
}

const QString &notConnectedSentence()
{
    static const QString text = QStringLiteral("Connect an AI to get questions from the call.");
    return text;
}

} // namespace CallQuestionPrompt
