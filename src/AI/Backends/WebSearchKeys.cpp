#include "AI/Backends/WebSearchKeys.h"

#include "AI/Backends/AIBackendsLog.h"
#include "AI/Backends/AIKeys.h"

WebSearchKeys::WebSearchKeys(KeychainStore aiKeys, QObject *parent) : QObject(parent), m_store(std::move(aiKeys)) {}

std::optional<QString> WebSearchKeys::key() const { return AIKeys::text(m_store, account); }

bool WebSearchKeys::setKey(const QString &key)
{
    const QString trimmed = key.trimmed();
    const bool done = trimmed.isEmpty() ? m_store.deleteItem(account) : m_store.write(trimmed.toUtf8(), account);
    if (!done)
        qCInfo(lcAIBackends) << "The keyring refused to change the web search key";
    Q_EMIT changed();
    return done;
}
