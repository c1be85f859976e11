#include "Import/Redaction.h"

#include <QRegularExpression>

QString redactSecrets(const QString &text, const QStringList &secrets)
{
    static const QRegularExpression bearer(QStringLiteral(R"((?<=Bearer )[A-Za-z0-9._~+/\-]{16,}=*)"));
    QString result = text;
    for (const QString &secret : secrets)
        if (!secret.isEmpty())
            result.replace(secret, QStringLiteral("[key removed]"));
    result.replace(bearer, QStringLiteral("[key removed]"));
    return result;
}
