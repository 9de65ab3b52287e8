#pragma once

// Fixed strings that the desktop host must share with us byte for byte (listed in docs/protocol.md).

namespace WireConstants {

// TLS pre-shared key: the key is HMAC-SHA256(pairing secret, pskLabel), offered under pskIdentity.
inline constexpr char pskLabel[] = "kelvor-psk";
inline constexpr char pskIdentity[] = "kelvor";

} // namespace WireConstants
