#include "AI/Service/ChatMessage.h"

namespace {

template <class E>
std::optional<E> fromRaw(const QList<E> &all, const QString &raw)
{
    for (E value : all)
        if (toRaw(value) == raw)
            return value;
    return std::nullopt;
}

} // namespace

QString toRaw(ClaudeScope scope)
{
    switch (scope) {
    case ClaudeScope::selection: return QStringLiteral("selection");
    case ClaudeScope::page: return QStringLiteral("page");
    case ClaudeScope::section: return QStringLiteral("section");
    case ClaudeScope::notebook: return QStringLiteral("notebook");
    }
    return {};
}

const QList<ClaudeScope> &allClaudeScopes()
{
    static const QList<ClaudeScope> all{ClaudeScope::selection, ClaudeScope::page, ClaudeScope::section,
                                        ClaudeScope::notebook};
    return all;
}

std::optional<ClaudeScope> claudeScopeFromRaw(const QString &raw) { return fromRaw(allClaudeScopes(), raw); }

QString toRaw(ClaudeAction action)
{
    switch (action) {
    case ClaudeAction::summarize: return QStringLiteral("summarize");
    case ClaudeAction::ask: return QStringLiteral("ask");
    case ClaudeAction::actionItems: return QStringLiteral("actionItems");
    case ClaudeAction::rewrite: return QStringLiteral("rewrite");
    case ClaudeAction::outline: return QStringLiteral("outline");
    }
    return {};
}

const QList<ClaudeAction> &allClaudeActions()
{
    static const QList<ClaudeAction> all{ClaudeAction::summarize, ClaudeAction::ask, ClaudeAction::actionItems,
                                         ClaudeAction::rewrite, ClaudeAction::outline};
    return all;
}

std::optional<ClaudeAction> claudeActionFromRaw(const QString &raw) { return fromRaw(allClaudeActions(), raw); }
