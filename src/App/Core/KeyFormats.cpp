#include "App/Core/KeyFormats.h"

#include <QRegularExpression>

namespace KeyFormats {

QString redactKeys(const QString &text, const QStringList &also)
{
    // The shapes of the keys our back ends issue: prefixed secret keys, Google keys and bearer tokens.
    static const QRegularExpression keys(QStringLiteral(
        R"((?:\b(?:sk|pk|rk|xai|gsk)-[A-Za-z0-9_\-]{16,})|(?:\bAIza[0-9A-Za-z_\-]{30,})|)"
        R"((?:(?<=Bearer )[A-Za-z0-9._~+/\-]{16,}=*))"));
    QString result = text;
    for (const QString &secret : also)
        if (!secret.isEmpty())
            result.replace(secret, QStringLiteral("[key removed]"));
    result.replace(keys, QStringLiteral("[key removed]"));
    return result;
}

} // namespace KeyFormats
