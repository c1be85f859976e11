/*
 * Converts help steps and their trouble notes to and from JSON, and supplies the text and link
 * checks for such content. Reading passes each value through JsonFields together with `where`, and
 * a step hands its notes on to the Trouble reader. The text checks return a message that begins
 * with the caller's label, or nothing when the text passes, and they stop at the first problem.
 */
#include "Platform/ConnectHelp.h"

#include "Platform/Graphemes.h"
#include "Platform/JsonFields.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

ConnectHelp::Trouble ConnectHelp::Trouble::fromJson(const QJsonValue &value, const QString &where)
{
    const JsonFields fields(value, where);
    return {fields.string(QLatin1StringView("problem")), fields.string(QLatin1StringView("fix"))};
}

QJsonObject ConnectHelp::Trouble::toJson() const
{
    return {{QStringLiteral("problem"), problem}, {QStringLiteral("fix"), fix}};
}

ConnectHelp::Step ConnectHelp::Step::fromJson(const QJsonValue &value, const QString &where)
{
    using L = QLatin1StringView;
    const JsonFields fields(value, where);
    Step step;
    step.id = fields.string(L("id"));
    step.title = fields.string(L("title"));
    step.instruction = fields.string(L("instruction"));
    step.button = fields.string(L("button"));
    // These two fields may be absent; the others are read as required strings, so a new optional
    // field needs this form here and a matching test in toJson().
    step.link = fields.optionalString(L("link"));
    step.highlight = fields.optionalString(L("highlight"));
    step.illustration = fields.string(L("illustration"));
    step.helpLink = fields.string(L("helpLink"));
    step.trouble = fields.list(L("trouble"), &Trouble::fromJson);
    return step;
}

QJsonObject ConnectHelp::Step::toJson() const
{
    QJsonArray notes;
    for (const Trouble &note : trouble)
        notes.append(note.toJson());
    QJsonObject out{{QStringLiteral("id"), id},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("instruction"), instruction},
                    {QStringLiteral("button"), button},
                    {QStringLiteral("illustration"), illustration},
                    {QStringLiteral("helpLink"), helpLink},
                    {QStringLiteral("trouble"), notes}};
    // An unset value leaves its key out altogether, rather than writing a null or an empty string.
    if (link)
        out.insert(QStringLiteral("link"), *link);
    if (highlight)
        out.insert(QStringLiteral("highlight"), *highlight);
    return out;
}

const QSet<QString> &ConnectHelp::illustrations()
{
    static const QSet<QString> names{"browser", "signin", "copy",     "paste",   "install", "check", "folder",
                                     "menubar", "download", "address", "list", "search", "name"};
    return names;
}

std::optional<QString> ConnectHelp::textProblem(const QString &text, const QString &label, qsizetype maximum)
{
    // Blanks at either end count neither as content nor towards the limit, so a text of spaces
    // alone is reported as empty.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return label + QStringLiteral(" is empty");
    // A character is at least one UTF-16 unit, so a text no longer than the limit in units needs no counting.
    if (trimmed.size() > maximum && Graphemes::count(trimmed) > maximum)
        return label + QStringLiteral(" is longer than %1 characters").arg(maximum);
    return std::nullopt;
}

// Checks title, instruction and button in that order. `textLimit` governs the first two, while the
// button has a fixed limit of 60 characters.
std::optional<QString> ConnectHelp::stepTextProblem(const Step &step, const QString &label, qsizetype textLimit)
{
    if (auto p = textProblem(step.title, label, textLimit))
        return p;
    if (auto p = textProblem(step.instruction, label, textLimit))
        return p;
    return textProblem(step.button, label, 60);
}

// Ids a and b give ["a", "b"], and an empty list gives [].
QString ConnectHelp::quotedList(const QStringList &ids)
{
    QStringList quoted;
    for (const QString &id : ids)
        quoted.append(u'"' + id + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

bool ConnectHelp::httpsOn(const QString &link, const QSet<QString> &hosts)
{
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty()
        && hosts.contains(url.host().toLower());
}
