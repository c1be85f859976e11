#include "Import/Redaction.h"

#include "Platform/KeyFormats.h"

#include <QRegularExpression>

QString redactSecrets(const QString &text, const QStringList &secrets)
{
    // A sign-in token has no key's shape, so a bearer header's value is removed by its place.
    static const QRegularExpression bearer(QStringLiteral(R"((?<=Bearer )[A-Za-z0-9._~+/\-]{16,}=*)"));
    QString result = KeyFormats::redactKeys(text, secrets);
    result.replace(bearer, QStringLiteral("[key removed]"));
    return result;
}
