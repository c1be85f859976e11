#pragma once

#include <QString>

#include <optional>

namespace KeychainNames {
// The secret store's service name for a purpose ("ai", "onenote", "integrations").
// Thread: any (pure functions). Failure: none.
QString service(const QString &purpose, bool appStore, const std::optional<QString> &bundleID);
} // namespace KeychainNames
