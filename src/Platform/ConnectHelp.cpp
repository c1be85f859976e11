#include "Platform/ConnectHelp.h"

#include "Platform/JsonFields.h"

ConnectHelp::Trouble ConnectHelp::Trouble::fromJson(const QJsonValue &value, const QString &where)
{
    const JsonFields fields(value, where);
    return {fields.string(QLatin1StringView("problem")), fields.string(QLatin1StringView("fix"))};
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
    const QJsonArray notes = fields.array(L("trouble"));
    for (qsizetype i = 0; i < notes.size(); ++i)
        step.trouble.append(Trouble::fromJson(notes.at(i), fields.place(L("trouble"), i)));
    return step;
}

const QSet<QString> &ConnectHelp::illustrations()
{
    static const QSet<QString> names{"browser", "signin", "copy",     "paste",   "install", "check", "folder",
                                     "menubar", "download", "address", "list", "search", "name"};
    return names;
}
