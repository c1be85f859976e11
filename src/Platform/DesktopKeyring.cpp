#include "Platform/DesktopKeyring.h"

#include "Platform/PlatformLog.h"

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <memory>

namespace {

// Matched by attributes only: items written by earlier products under another schema name still count.
const SecretSchema *schema()
{
    static const SecretSchema s = {
        "com.tamberfields.velt.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    QString text() const { return error ? QString::fromUtf8(error->message) : QStringLiteral("no reason given"); }
};

void logFailure(const char *what, const QString &service, const QString &account, const ErrorHolder &e)
{
    qCWarning(lcSecrets).noquote() << "Velt secret" << what << "failed for" << service << account << ":" << e.text();
}

void freeRetrievables(GList *list) { g_list_free_full(list, g_object_unref); }

// Items of one account: the first match, or every item of the service when account is null.
GList *search(const QString &service, const QString *account, SecretSearchFlags flags, ErrorHolder &e)
{
    const QByteArray s = service.toUtf8();
    if (!account)
        return secret_password_search_sync(schema(), flags, nullptr, &e.error, "service", s.constData(), nullptr);
    const QByteArray a = account->toUtf8();
    return secret_password_search_sync(schema(), flags, nullptr, &e.error, "service", s.constData(), "account",
                                       a.constData(), nullptr);
}

} // namespace

DesktopKeyring &DesktopKeyring::shared()
{
    static DesktopKeyring *store = new DesktopKeyring;
    return *store;
}

std::optional<QByteArray> DesktopKeyring::read(const QString &service, const QString &account)
{
    ErrorHolder e;
    SecretValue *value = secret_password_lookup_binary_sync(schema(), nullptr, &e.error, "service",
                                                            service.toUtf8().constData(), "account",
                                                            account.toUtf8().constData(), nullptr);
    if (!value) {
        if (e.error)
            logFailure("read", service, account, e);
        return std::nullopt;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    QByteArray out(bytes, qsizetype(length));
    secret_value_unref(value);
    return out;
}

bool DesktopKeyring::write(const QString &service, const QString &account, const QByteArray &data, const QString &label)
{
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new(data.constData(), data.size(), "application/octet-stream"), &secret_value_unref);
    {
        // Update in place first, so an existing item keeps its label.
        ErrorHolder e;
        GList *found = search(service, &account, SecretSearchFlags(SECRET_SEARCH_UNLOCK), e);
        const bool updated = found && SECRET_IS_ITEM(found->data) &&
                             secret_item_set_secret_sync(SECRET_ITEM(found->data), value.get(), nullptr, &e.error);
        freeRetrievables(found);
        if (updated)
            return true;
        if (e.error)
            logFailure("update", service, account, e);
    }
    ErrorHolder e;
    const bool stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(), value.get(), nullptr, &e.error, "service",
        service.toUtf8().constData(), "account", account.toUtf8().constData(), nullptr);
    if (!stored)
        logFailure("write", service, account, e);
    return stored;
}

bool DesktopKeyring::remove(const QString &service, const QString &account)
{
    ErrorHolder e;
    // False without an error means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, &e.error, "service", service.toUtf8().constData(), "account",
                               account.toUtf8().constData(), nullptr);
    if (e.error) {
        logFailure("delete", service, account, e);
        return false;
    }
    return true;
}

QStringList DesktopKeyring::accounts(const QString &service)
{
    ErrorHolder e;
    GList *found = search(service, nullptr, SecretSearchFlags(SECRET_SEARCH_ALL), e);
    if (e.error)
        logFailure("listing", service, QString(), e);
    QStringList out;
    for (GList *l = found; l; l = l->next) {
        GHashTable *attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data));
        if (!attributes)
            continue;
        if (const auto *account = static_cast<const char *>(g_hash_table_lookup(attributes, "account")))
            out << QString::fromUtf8(account);
        g_hash_table_unref(attributes);
    }
    freeRetrievables(found);
    return out;
}
