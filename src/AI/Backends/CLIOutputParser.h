#pragma once

#include "AI/Backends/AIProvider.h"
#include "AI/Backends/JsonLines.h"
#include "AI/Backends/Utf8Carry.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

// One turn's standard output of the Codex or Gemini tool: reply pieces as they come, the final text, and
// the failure the tool reported, from the tool's JSON event lines or, without them, from plain text.
// Thread: its turn's (the session's); `onDelta` is called there. Failure: none; an unreadable line is passed
// over.
class CLIOutputParser {
public:
    using DeltaHandler = std::function<void(const QString &)>;

    // What one event says; each part may be absent.
    struct Reading {
        std::optional<QString> piece;
        std::optional<QString> message;
        std::optional<QString> failure;
        bool operator==(const Reading &) const = default;
    };

    CLIOutputParser(AIProviderKind kind, bool json, DeltaHandler onDelta);

    void feed(const QByteArray &chunk);
    // Handles what is left after the last line break, once the output has ended.
    void finish();
    // The streamed pieces, else the whole messages one per line.
    QString text() const;
    // The last failure the tool reported.
    const std::optional<QString> &failure() const { return m_failure; }

    void handle(const QByteArray &line);
    static Reading codex(const QJsonObject &event);
    static Reading gemini(const QJsonObject &event);

private:
    void piece(const QString &text);

    const AIProviderKind m_kind;
    const bool m_json;
    const DeltaHandler m_onDelta;
    LineSplitter m_lines;
    Utf8Carry m_plain;
    QString m_streamed;
    QStringList m_messages;
    std::optional<QString> m_failure;
};
