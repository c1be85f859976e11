#include "AI/Backends/AIKeys.h"

#include "Platform/BuildFlavor.h"
#include "Platform/KeychainNames.h"
#include "Platform/SupportFolder.h"

#include <QStringDecoder>

const QString &AIKeys::serviceName()
{
    static const QString name =
        KeychainNames::service(QStringLiteral("ai"), BuildFlavor::appStore(), SupportFolder::bundleID());
    return name;
}

QString AIKeys::account(const OpenAIPreset &preset) { return QStringLiteral("openai-compatible:") + preset.id; }

std::optional<QString> AIKeys::key(const OpenAIPreset &preset) const { return text(m_store, account(preset)); }

std::optional<QString> AIKeys::text(const KeychainStore &store, const QString &account)
{
    const auto data = store.read(account);
    if (!data || data->isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool AIKeys::setKey(const QString &key, const OpenAIPreset &preset) const
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return m_store.deleteItem(account(preset));
    return m_store.write(trimmed.toUtf8(), account(preset));
}
