#pragma once

// Pairing secrets (computers' secrets, TV credentials, the TV pointer companion's secret) as
// keychain items, one per account under one service. Each is kept in the access group the app
// shares with the widget program when possible, else on this device only; reads try the shared
// item first.

#include "platform/Keychain.h"

#include <QString>
#include <optional>

inline const QString pairingService = QStringLiteral("com.zentu.kelvor.pairing");

// The item of one variant of an account: shared names the app group, local names none.
Keychain::Item secretQuery(const QString &account, bool shared);

// The account's secret: the shared item's, else the local item's, else none.
std::optional<QString> readSecret(const QString &account, Keychain &keychain = Keychain::system());

// Replaces the account's secret; afterwards exactly one variant holds it (shared when possible),
// or none when both additions failed. Says whether one holds it; failures are logged, never with
// the secret.
bool storeSecret(const QString &secret, const QString &account, Keychain &keychain = Keychain::system());

// Deletes both variants of the account's item: shared, then local. Missing items are harmless.
void deleteSecret(const QString &account, Keychain &keychain = Keychain::system());
