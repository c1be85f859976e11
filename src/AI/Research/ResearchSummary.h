#pragma once

#include <QList>
#include <QString>

#include <utility>

// What a research card shows of its finished report, read from the report's text by rules: the name, one
// sentence of what it is, up to three labelled facts, how many sources it links and the day it was researched.
// Thread: any (pure). Failure: none; a report missing a part gives that part empty.
struct ResearchSummary {
    QString name;
    // The first sentence of Overview, else of What they do, at most 140 characters.
    QString line;
    // ("Industry" | "Size" | "HQ", value), in that order, each only when the report gives it.
    QList<std::pair<QString, QString>> facts;
    // Lines of the Sources section that link a web page.
    int sources = 0;
    // "yyyy-MM-dd" from the date line; empty without one.
    QString date;
    bool operator==(const ResearchSummary &) const = default;

    // `subject` names the card when the report has no title line.
    static ResearchSummary of(const QString &report, const QString &subject);
};
