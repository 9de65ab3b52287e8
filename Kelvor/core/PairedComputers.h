#pragma once

// The paired computers and the selected device, kept in the app group's defaults suite that the
// app and the widget program share. No state here: every call reads the suite afresh.

#include "Kelvor/core/RemoteMessage.h"
#include "Kelvor/core/SharedDefaults.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QJsonObject;
struct PairingLink;

// Keys of the suite.
inline const QString pairedComputersKey = QStringLiteral("pairedComputers");
inline const QString selectedComputerIDKey = QStringLiteral("selectedComputerID");

// One paired desktop host; id is its identity and the keychain account of its secret.
struct Computer {
    QString id;
    QString name;
    HostPlatform platform = HostPlatform::mac;
    QStringList tailscale;
    QStringList lan;

    friend bool operator==(const Computer &, const Computer &) = default;
};
size_t qHash(const Computer &computer, size_t seed = 0) noexcept;
// The computer as the store keeps it: id, name, platform, tailscale, lan.
QJsonObject computerToJson(const Computer &computer);

// The stored computers in pairing order; empty when missing. A record this version cannot read (a
// platform it does not know, say) is skipped, and stays stored for a version that can. A name
// stored longer than Names::maximumLength (by an older version) comes back cut.
std::vector<Computer> loadPairedComputers();
// Replaces the stored list (left as it is when a text in it cannot be encoded); the stored records
// that cannot be read stay. A failed write is logged.
void savePairedComputers(const std::vector<Computer> &computers);
// Reads the stored list, lets change edit it and stores the result, with no other writer of the
// app or the widget program between (the host's introduction renames a computer this way). change
// says whether it changed the list; when it did not, nothing is written.
void updatePairedComputers(const std::function<bool(std::vector<Computer> &)> &change);

// What the user is told when a pairing could not be stored.
inline const QString pairingNotKeptSentence = QStringLiteral("Asocierea nu a putut fi salvată.");

// Stores the link's secret, adds or replaces the computer (its name cut to Names::bounded) at the
// end (an unreadable stored record with its id too), selects it, returns it. None when the secret
// or the list could not be stored: then the secret the account held before is back, and the
// pairing is not kept.
std::optional<Computer> rememberComputer(const PairingLink &link);

// Removes the computer (an unreadable stored record with its id too) and its secret; moves the
// selection to the first remaining computer when it was selected.
void forgetComputer(const QString &id);

// (The selected computer, currentComputer, is in Targets.h with the other selection helpers.)
