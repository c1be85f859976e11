#pragma once

#include "Advice/PageAdvice.h"
#include "Advice/PolishedLayer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The AI's answers to a pass, one JSON object at a time as the splitter hands them over: decode-only records,
// never written. An advice line carries one part of the advice; a whole answer (`PassResult`) holds its parts
// as lists; a clean-up line holds one clean section, or the headings to remove, or the order of all. Keys are
// matched exactly; unknown keys are ignored; null counts as absent where a key is optional.
// Thread: any (pure decoding). Failure: none thrown; an object that does not decode is none, and nothing of
// it survives.

// One finding or question. Only "text" is required; the rest is read leniently and cleaned of placeholders.
struct PointLine {
    std::optional<QString> kind;
    QString text;
    std::optional<QString> quote;
    std::optional<QString> owner;
    std::optional<QString> due;
    // Another page the point comes from.
    std::optional<QString> from;
    // "note", "methodology" or "suggestion", lower-cased.
    std::optional<QString> source;
    std::optional<QString> element;

    bool operator==(const PointLine &) const = default;
    static std::optional<PointLine> fromJson(const QJsonValue &value);
};

struct ElementLine {
    QString name;
    // "known", "partial" or "missing", as the AI wrote it.
    QString status;
    std::optional<QString> quote;

    bool operator==(const ElementLine &) const = default;
    static std::optional<ElementLine> fromJson(const QJsonValue &value);
};

struct IdeaLine {
    QString text;

    bool operator==(const IdeaLine &) const = default;
    static std::optional<IdeaLine> fromJson(const QJsonValue &value);
};

struct AdviceLine {
    std::optional<LinkEntity> entity;
    std::optional<QString> read;
    std::optional<ElementLine> element;
    std::optional<PointLine> point;
    std::optional<IdeaLine> idea;
    // A note type by its raw value.
    std::optional<QString> mode;
    std::optional<ChecklistItem> checklist;
    std::optional<Gap> gap;
    std::optional<ActionItem> action;
    std::optional<QString> question;
    std::optional<Connection> connection;
    std::optional<QString> link;

    bool operator==(const AdviceLine &) const = default;
    // None of the twelve fields holds a value (an empty text counts as a value).
    bool isEmpty() const;
    static std::optional<AdviceLine> fromJson(const QJsonObject &object);
};

struct PassResult {
    std::optional<QString> read;
    std::optional<QList<ElementLine>> elements;
    std::optional<QList<PointLine>> points;
    std::optional<IdeaLine> idea;
    std::optional<QString> mode;
    std::optional<QList<PolishedSection>> polished;
    std::optional<QList<Gap>> gaps;
    std::optional<QList<ActionItem>> actionItems;
    std::optional<QStringList> questions;
    std::optional<QList<Connection>> connections;
    std::optional<QStringList> suggestedLinks;
    std::optional<QList<ChecklistItem>> checklist;
    std::optional<QList<LinkEntity>> entities;

    bool operator==(const PassResult &) const = default;
    static std::optional<PassResult> fromJson(const QJsonObject &object);
};

struct PolishLine {
    // The line itself when it holds "heading" or "markdown", else its "polished" list; never absent.
    QList<PolishedSection> sections;
    std::optional<QStringList> remove;
    std::optional<QStringList> order;
    // The remainder of a whole answer whose sections were handed out one by one.
    bool streamed = false;

    // Never fails for a JSON object.
    static PolishLine fromJson(const QJsonObject &object);
    // None when the text is not one JSON object.
    static std::optional<PolishLine> decode(const QString &objectText);
};

namespace ReplyLines {

// One object of the advice exchange: an advice line when it has no list under a list key and decodes to a
// line that is not empty, else a whole answer when it decodes as one, else nothing.
using AdviceObject = std::variant<std::monostate, AdviceLine, PassResult>;
AdviceObject decodeAdvice(const QString &objectText);

} // namespace ReplyLines
