#pragma once

#include <QString>
#include <QStringList>

// Recognition and redaction of API keys: anything that may hold a key passes through here before a person
// reads it.
// Thread: any (pure functions). Failure: none.
namespace KeyFormats {
// Every key-like run of text becomes "[key removed]"; each of `also` (when not empty) is removed too.
QString redactKeys(const QString &text, const QStringList &also = {});
} // namespace KeyFormats
