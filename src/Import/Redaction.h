#pragma once

#include <QString>
#include <QStringList>

// Tokens and sign-in codes out of any text a person may read (a failure's details, a report line, a log).
// Each of `secrets`, every key-like run (the one key redaction) and anything that reads as a bearer token
// becomes "[key removed]". Pure; any thread. Failure: none.
QString redactSecrets(const QString &text, const QStringList &secrets);
