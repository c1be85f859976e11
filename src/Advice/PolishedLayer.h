#pragma once

#include "Storage/JsonEncoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The clean version of one page (the content of its ".polished.json"): the AI's rewritten sections in page
// order, each with the raw lines it rewrites, tied to the page body it was made from by its content hash.
// Thread: any (plain values). Failure: a layer that cannot be read is none; nothing throws.

struct PolishedSection {
    // A section made without one gets a new UUID, in its upper-case text form.
    QString id = newID();
    // Without "## ".
    QString heading;
    QString markdown;
    // The raw lines of the page the section rewrites, verbatim.
    QStringList source;
    // The user has accepted the section into the page.
    bool accepted = false;

    bool operator==(const PolishedSection &) const = default;
    static QString newID();
    // "## " + heading, a blank line and the Markdown; the Markdown alone under a blank heading.
    QString fullMarkdown() const;

    JsonValue toJson() const;
    // Field by field, a missing or mistyped value taking its default (a new id, empty texts, no source lines,
    // not accepted); only a value that is not an object fails. Streamed sections are read the same way.
    static std::optional<PolishedSection> fromJson(const QJsonValue &value);
};

struct PolishedLayer {
    QList<PolishedSection> sections;
    QDateTime generated;
    QString model;
    // The content hash of the page body this clean version matches; another hash means it is stale.
    QString basisHash;

    bool operator==(const PolishedLayer &) const = default;
    static PolishedLayer fresh(const QDateTime &now);
    // Every section's Markdown, joined with a blank line, and one line break at the end.
    QString markdown() const;

    JsonValue toJson() const;
    static std::optional<PolishedLayer> fromJson(const QJsonObject &object);
};
