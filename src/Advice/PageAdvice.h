#pragma once

#include "Advice/Methodology.h"
#include "Advice/NoteMode.h"
#include "Storage/JsonEncoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the AI has said about one page (the content of its ".advice.json"), one family of plain values: the
// advice points, gaps, action items, questions, connections, the note type's checklist and the people and
// companies the page names. Each record writes its JSON (`toJson`, never a null) and reads it strictly where
// an object's identity is at stake (a missing or mistyped required field fails the record, and with it the
// list and the file that hold it), leniently for action items and checklist rows.
// Thread: any (plain values). Failure: a record that cannot be read is none; nothing throws.

struct AdviceItem {
    enum class Kind { recommendation, action, question, gap, background, objection, budget, decisionMaker };

    Kind kind = Kind::recommendation;
    QString text;
    // The exact words of the page (or of the call transcript) the point is about.
    std::optional<QString> quote;
    std::optional<QString> owner;
    std::optional<QString> due;
    // Another page the point comes from, and the label that names where it comes from.
    std::optional<QString> fromPageID;
    std::optional<QString> fromLabel;
    // Made by the rules, not by the AI.
    std::optional<bool> byRules;
    std::optional<QString> methodology;
    std::optional<QString> element;
    // The AI's own suggestion rather than something the page says.
    std::optional<bool> suggestion;

    bool operator==(const AdviceItem &) const = default;
    // The kind's raw value, "|" and the text: a row's identity.
    QString id() const;
    // The small label under a point: "From the call", "From MEDDPICC · Champion", "Suggestion", "From this note"…
    QString sourceLabel() const;

    JsonValue toJson() const;
    // A kind text that names no kind reads as recommendation; a kind that is not a text fails the item.
    static std::optional<AdviceItem> fromJson(const QJsonValue &value);
};

QString toRaw(AdviceItem::Kind kind);
// Exact and case-sensitive.
std::optional<AdviceItem::Kind> adviceKindFromRaw(QStringView word);

struct Gap {
    QString text;
    std::optional<QString> quote;

    bool operator==(const Gap &) const = default;
    const QString &id() const { return text; }
    JsonValue toJson() const;
    static std::optional<Gap> fromJson(const QJsonValue &value);
};

struct ActionItem {
    QString text;
    std::optional<QString> owner;
    std::optional<QString> due;
    bool done = false;
    // The page holds the item as a task line of its own: that line is its to-do, and its box says whether it
    // is done.
    bool onPage = false;

    bool operator==(const ActionItem &) const = default;
    const QString &id() const { return text; }
    // "Deza — Send pricing (Friday)": owner and due date cleaned of placeholders.
    QString display() const;
    JsonValue toJson() const;
    // Field by field, never failing for a missing or mistyped value (owner and due cleaned of placeholders);
    // only a value that is not an object fails.
    static std::optional<ActionItem> fromJson(const QJsonValue &value);
};

struct Connection {
    std::optional<QString> pageTitle;
    QString note;
    std::optional<QString> kind;
    std::optional<QString> pageID;

    bool operator==(const Connection &) const = default;
    // The page title (empty when absent) directly followed by the note.
    QString id() const { return pageTitle.value_or(QString()) + note; }
    JsonValue toJson() const;
    static std::optional<Connection> fromJson(const QJsonValue &value);
};

struct ChecklistItem {
    QString item;
    bool present = false;
    // A one-line reason.
    std::optional<QString> note;
    // "missing", "partial" or "done"; always set once read.
    std::optional<QString> state;

    bool operator==(const ChecklistItem &) const = default;
    const QString &id() const { return item; }
    JsonValue toJson() const;
    // Fails only without a readable "item"; "present" and "state" fill each other in.
    static std::optional<ChecklistItem> fromJson(const QJsonValue &value);
};

// "N done · M partial of T", the checklist's header.
QString countLine(const QList<ChecklistItem> &checklist);

struct AdviceIdea {
    QString text;
    QString sourcePageID;
    QString sourceTitle;

    bool operator==(const AdviceIdea &) const = default;
    JsonValue toJson() const;
    static std::optional<AdviceIdea> fromJson(const QJsonValue &value);
};

// A person, company or press mention named in the page, for which links are looked up.
struct LinkEntity {
    // "person", "company" or "press".
    QString kind;
    std::optional<QString> name;
    std::optional<QString> company;
    std::optional<QString> topic;
    std::optional<QString> quote;

    bool operator==(const LinkEntity &) const = default;
    // Kind, name, company and topic, each folded (case, diacritics, width), "&" read as "and" and cut into
    // words, joined with "|": entities that differ only so (or in their quote) are the same one.
    QString key() const;
    JsonValue toJson() const;
    static std::optional<LinkEntity> fromJson(const QJsonValue &value);
};

size_t qHash(const LinkEntity &entity, size_t seed = 0) noexcept;

struct PageAdvice {
    std::optional<QString> read;
    std::optional<QList<AdviceItem>> flow;
    std::optional<AdviceIdea> idea;
    std::optional<QList<ElementStatus>> elements;
    std::optional<QList<AdviceItem>> ask;
    // The deal stage by name ("intro", "discovery", "POV", "pricing", "contract").
    std::optional<QString> stage;
    NoteMode mode = NoteMode::general;
    QList<Gap> gaps;
    QList<ActionItem> actionItems;
    QStringList questions;
    QList<Connection> connections;
    QStringList suggestedLinks;
    QList<ChecklistItem> checklist;
    std::optional<QList<LinkEntity>> entities;
    QDateTime generated;
    QString model;

    bool operator==(const PageAdvice &) const = default;
    // A new, empty advice made at `now`.
    static PageAdvice fresh(const QDateTime &now);

    // The points the advice feed lists: the flow without background points and points from other pages; or,
    // without a flow, the gaps, action items and questions as points.
    QList<AdviceItem> items() const;

    JsonValue toJson() const;
    static std::optional<PageAdvice> fromJson(const QJsonObject &object);
};
