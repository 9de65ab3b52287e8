#pragma once

// Fixed strings that the desktop host must share with us byte for byte (listed in docs/protocol.md).

namespace WireConstants {

// TLS pre-shared key: the key is HMAC-SHA256(pairing secret, pskLabel), offered under pskIdentity.
inline constexpr char pskLabel[] = "kelvor-psk";
inline constexpr char pskIdentity[] = "kelvor";

// Bluetooth handshake: the labels in front of the transcript in the host's and the phone's proofs,
// the prefix of the pairing secret in the key-derivation salt, and the starts of the two directions'
// key-derivation info.
inline constexpr char bluetoothHostProofLabel[] = "mac";
inline constexpr char bluetoothPhoneProofLabel[] = "phone";
inline constexpr char bluetoothSaltPrefix[] = "kelvor-ble";
inline constexpr char bluetoothHostToPhoneLabel[] = "mac->phone";
inline constexpr char bluetoothPhoneToHostLabel[] = "phone->mac";

} // namespace WireConstants
