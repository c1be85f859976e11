#include "Platform/ConnectHelp.h"

#include "Platform/JsonFields.h"

#include <QJsonArray>
#include <QJsonObject>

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
