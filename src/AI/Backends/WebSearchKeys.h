#pragma once

#include "Platform/KeychainStore.h"

#include <QObject>

#include <optional>

// The web search service's key, research's way to the web for the AIs that have none of their own: one item
// of the AI keyring, account "websearch", the key's UTF-8 bytes as data. One object per application, so that
// every view showing whether a key is connected hears of a change at once.
// Thread: main thread only (the signal's receivers are views). Failure: nothing throws; an item that is
// missing, unreadable, not UTF-8 or empty reads as no key, and a change the keyring refused answers false.
class WebSearchKeys : public QObject {
    Q_OBJECT
public:
    static inline const QString account = QStringLiteral("websearch");

    explicit WebSearchKeys(KeychainStore aiKeys, QObject *parent = nullptr);

    std::optional<QString> key() const;
    // Stores the key trimmed of white space and line breaks; an empty one deletes the item. Tells `changed`
    // either way, since a refused change may still have left the keyring other than it was.
    bool setKey(const QString &key);

Q_SIGNALS:
    void changed();

private:
    KeychainStore m_store;
};
