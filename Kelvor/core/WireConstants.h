#pragma once

// Fixed strings that our peers (the desktop host, the TV's pointer app) must share with us byte for
// byte (listed in docs/protocol.md).

namespace WireConstants {

// TLS pre-shared key: the key is HMAC-SHA256(pairing secret, pskLabel), offered under pskIdentity.
inline constexpr char pskLabel[] = "kelvor-psk";
inline constexpr char pskIdentity[] = "kelvor";

// TV pointer link: each label is put in front of the two handshake nonces and MACed with the
// pairing secret. The role labels make the two proofs, the direction labels the two frame keys.
inline constexpr char tvCursorPhoneLabel[] = "phone";
inline constexpr char tvCursorTVLabel[] = "tv";
inline constexpr char tvCursorPhoneToTVLabel[] = "p2t";
inline constexpr char tvCursorTVToPhoneLabel[] = "t2p";

// Bluetooth handshake: the labels in front of the transcript in the host's and the phone's proofs,
// the prefix of the pairing secret in the key-derivation salt, and the starts of the two directions'
// key-derivation info.
inline constexpr char bluetoothHostProofLabel[] = "mac";
inline constexpr char bluetoothPhoneProofLabel[] = "phone";
inline constexpr char bluetoothSaltPrefix[] = "kelvor-ble";
inline constexpr char bluetoothHostToPhoneLabel[] = "mac->phone";
inline constexpr char bluetoothPhoneToHostLabel[] = "phone->mac";

} // namespace WireConstants
