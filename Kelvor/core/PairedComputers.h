#pragma once

// The paired computers and the selected device, kept in the app group's defaults suite that the
// app and the widget program share. No state here: every call reads the suite afresh.

#include "Kelvor/core/RemoteMessage.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class Defaults;
struct PairingLink;

// The app group (and the name of its defaults suite and of the shared keychain access group).
inline const QString appGroupID = QStringLiteral("group.com.zentu.kelvor");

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

// The app group's suite, opened once per process; the standard defaults when it cannot be opened.
const Defaults &sharedDefaults();

// The stored computers in pairing order; empty when missing or when any record is unreadable.
std::vector<Computer> loadPairedComputers();
// Replaces the stored list (left as it is when a text in it cannot be encoded).
void savePairedComputers(const std::vector<Computer> &computers);

// The selected computer; none when a TV is selected or nothing is paired; the first computer
// when the selection names nothing paired.
std::optional<Computer> currentComputer();

// Stores the link's secret, adds or replaces the computer at the end, selects it, returns it.
Computer rememberComputer(const PairingLink &link);

// Removes the computer and its secret; moves the selection to the first remaining computer
// when it was selected.
void forgetComputer(const QString &id);
