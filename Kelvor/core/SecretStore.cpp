/*
 * Keeps each account's secret in one of two keychain items that differ only in access group. One
 * list fixes the order in which reading, storing and deleting try them, and secretQuery builds the
 * item for each step.
 */
#include "Kelvor/core/SecretStore.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/SharedDefaults.h"

namespace {

constexpr bool kVariants[] = {true, false};   // shared first, for reading and for storing

} // namespace

Keychain::Item secretQuery(const QString &account, bool shared)
{
    return Keychain::Item{pairingService, account, shared ? appGroupID : QString()};
}

std::optional<QString> readSecret(const QString &account, Keychain &keychain)
{
    for (bool shared : kVariants) {
        QByteArray value;
        // Any status but success moves on to the next variant.
        if (keychain.copy(secretQuery(account, shared), &value) == Keychain::Status::success)
            return QString::fromUtf8(value);
    }
    return std::nullopt;
}

bool storeSecret(const QString &secret, const QString &account, Keychain &keychain)
{
    // Both variants go first, since a leftover shared item would hide a new local one from
    // readSecret; if both additions then fail, the old secret is gone too.
    deleteSecret(account, keychain);
    const QByteArray value = secret.toUtf8();
    for (bool shared : kVariants) {
        const Keychain::Status status = keychain.add(secretQuery(account, shared), value);
        if (status == Keychain::Status::success)
            return true;
        AppLog::log(u"cannot store pairing secret (shared: %1): %2"_qs.arg(shared ? u"true"_qs : u"false"_qs)
                        .arg(static_cast<int>(status)));
    }
    return false;
}

void deleteSecret(const QString &account, Keychain &keychain)
{
    for (bool shared : kVariants)
        keychain.remove(secretQuery(account, shared));
}
