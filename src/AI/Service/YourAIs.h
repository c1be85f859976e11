#pragma once

#include "AI/Backends/AIConnection.h"
#include "Platform/KeychainStore.h"

#include <QList>

class ClaudeService;
class Prefs;

// The user's AIs: the stored list "ai.yours" of connection ids in the order they were added, read afresh at
// every call together with the saved back end and the keys, so there is no copy to keep in step.
// Thread: `activate` and `removeActiveKey` on the main thread (they switch the AI service); the others on any.
// Failure: nothing throws; an unknown or withdrawn id is skipped, a connection this build doesn't offer is
// ignored, and a key that can't be read counts as none.
class YourAIs {
public:
    YourAIs(Prefs &prefs, KeychainStore aiKeys) : m_prefs(prefs), m_aiKeys(std::move(aiKeys)) {}

    QList<AIConnection> list() const;
    bool isSetUp(const AIConnection &connection) const;
    void add(const AIConnection &connection) const;
    void activate(const AIConnection &connection, ClaudeService &claude) const;
    // False, changing nothing, for the active connection.
    bool remove(const AIConnection &connection) const;
    // Forgets the active preset's key and moves to another AI that is set up. Only for a key connection.
    void removeActiveKey(ClaudeService &claude) const;

    // The connections of `among` other than `limited`, by short name: what to offer when one hit its limit.
    static QList<AIConnection> limitChoices(const AIConnection &limited, const QList<AIConnection> &among,
                                            const Prefs &prefs);

private:
    QStringList stored() const;
    void removeID(const QString &id) const;

    Prefs &m_prefs;
    KeychainStore m_aiKeys;
};
