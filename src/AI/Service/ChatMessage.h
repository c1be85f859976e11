#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// What part of the library a chat is about.
enum class ClaudeScope { selection, page, section, notebook };
// The quick actions a chat message may carry.
enum class ClaudeAction { summarize, ask, actionItems, rewrite, outline };

QString toRaw(ClaudeScope scope);
std::optional<ClaudeScope> claudeScopeFromRaw(const QString &raw);
const QList<ClaudeScope> &allClaudeScopes();
QString toRaw(ClaudeAction action);
std::optional<ClaudeAction> claudeActionFromRaw(const QString &raw);
const QList<ClaudeAction> &allClaudeActions();

// One message of a chat with the AI. The AI service keeps a list of them for a chat that no feature opens
// yet. Thread: any (a value). Failure: none.
struct ChatMessage {
    enum class Role { user, assistant };

    QUuid id = QUuid::createUuid();
    Role role = Role::user;
    QString text;
    bool streaming = false;
    std::optional<QString> failure;
    std::optional<ClaudeAction> action;
    std::optional<ClaudeScope> scope;
    QStringList sources;
    bool operator==(const ChatMessage &) const = default;
};
