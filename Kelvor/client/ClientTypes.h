#pragma once

// The value types the connection object shows and its collaborators compute: the overall state,
// one row per link, and a host nearby that is not paired.

#include "Kelvor/core/Links.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QString>

#include <optional>
#include <variant>

namespace ClientStates {
struct Connected {
    QString name;   // the device shown
    friend bool operator==(const Connected &, const Connected &) = default;
};
struct Searching {
    friend bool operator==(const Searching &, const Searching &) = default;
};
struct Connecting {
    friend bool operator==(const Connecting &, const Connecting &) = default;
};
} // namespace ClientStates

// The overall state the status pill shows.
using ClientState = std::variant<ClientStates::Connected, ClientStates::Searching, ClientStates::Connecting>;

// One row per ready, verified link.
struct LinkInfo {
    QString id;
    LinkKind kind = LinkKind::local;
    std::optional<int> rttMs;   // none until the first pong
    bool isActive = false;
    friend bool operator==(const LinkInfo &, const LinkInfo &) = default;
};

// A host announced nearby that is not paired.
struct NearbyComputer {
    QString id;
    QString name;
    HostPlatform platform = HostPlatform::mac;
    friend bool operator==(const NearbyComputer &, const NearbyComputer &) = default;
};

// The kind of the selected device, as the keyboard row and the settings' guide show it: an
// Android TV with or without its pointer, a Mac (also when nothing is selected), a Windows
// computer, or another TV (LG, Samsung).
struct TargetKind {
    enum class Device { androidTV, mac, windows, tv };
    Device device = Device::mac;
    bool cursorReady = false;   // Android TV only

    friend bool operator==(const TargetKind &, const TargetKind &) = default;
};
