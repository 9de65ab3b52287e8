// glib's headers come before Qt's, whose "signals" macro they would trip over.
#include <libsecret/secret.h>

#include "platform/Keychain.h"

namespace {

// Store, lookup and removal all pass this schema. With SECRET_SCHEMA_NONE libsecret matches the
// schema's name as well as the attributes, so renaming it would hide items already saved.
const SecretSchema kSchema = {
    "com.zentu.kelvor.GenericPassword",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SecretSchemaAttributeType(0)},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The three attributes of an item, as libsecret takes them; the strings live as long as this.
class Attributes {
public:
    // The table is made without free functions and holds bare pointers into the three byte arrays,
    // so those must stay unchanged while it is in use.
    explicit Attributes(const Keychain::Item &item)
        : m_service(item.service.toUtf8()), m_account(item.account.toUtf8()), m_group(item.accessGroup.toUtf8()),
          m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        // Every attribute is always given, the empty group included, so matching is exact.
        g_hash_table_insert(m_table, const_cast<char *>("service"), m_service.data());
        g_hash_table_insert(m_table, const_cast<char *>("account"), m_account.data());
        g_hash_table_insert(m_table, const_cast<char *>("accessGroup"), m_group.data());
    }
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
    GHashTable *table() const { return m_table; }

private:
    QByteArray m_service, m_account, m_group;
    GHashTable *m_table;
};

// Takes ownership of the error; any error is a failure the caller can only report.
Keychain::Status failed(GError *error)
{
    g_error_free(error);
    return Keychain::Status::other;
}

// The calls are synchronous: they block their thread until the Secret Service answers, which can
// include waiting for the user to unlock the keyring, and no cancellable is passed to cut that
// short.
class SecretServiceKeychain final : public Keychain {
public:
    Status add(const Item &item, const QByteArray &value) override
    {
        const Attributes attributes(item);
        const QByteArray label = (item.service + u' ' + item.account).toUtf8();
        SecretValue *secret = secret_value_new(value.constData(), value.size(), "application/octet-stream");
        GError *error = nullptr;
        const gboolean stored = secret_password_storev_binary_sync(&kSchema, attributes.table(), SECRET_COLLECTION_DEFAULT,
                                                                   label.constData(), secret, nullptr, &error);
        // Storing doesn't take over our reference, so it is dropped here, ahead of both returns.
        secret_value_unref(secret);
        if (error)
            return failed(error);
        return stored ? Status::success : Status::other;
    }

    Status copy(const Item &item, QByteArray *value) override
    {
        const Attributes attributes(item);
        GError *error = nullptr;
        SecretValue *secret = secret_password_lookupv_binary_sync(&kSchema, attributes.table(), nullptr, &error);
        // A null secret can mean a failure or no match, so the error is tested first; a null
        // without an error is notFound.
        if (error) {
            if (secret)
                secret_value_unref(secret);
            return failed(error);
        }
        if (!secret)
            return Status::notFound;
        gsize length = 0;
        const gchar *bytes = secret_value_get(secret, &length);
        // The bytes belong to the secret, so they are copied before it is released below. With a
        // null value pointer the call just tells whether the item exists.
        if (value)
            *value = QByteArray(bytes, qsizetype(length));
        secret_value_unref(secret);
        return Status::success;
    }

    Status remove(const Item &item) override
    {
        const Attributes attributes(item);
        GError *error = nullptr;
        const gboolean removed = secret_password_clearv_sync(&kSchema, attributes.table(), nullptr, &error);
        if (error)
            return failed(error);
        // False without an error means nothing matched, which lets a caller tell an absent item
        // from a failed removal.
        return removed ? Status::success : Status::notFound;
    }
};

} // namespace

Keychain &Keychain::system()
{
    static SecretServiceKeychain keychain;
    return keychain;
}
