#pragma once

// The phone's identity toward Android TV sets: one RSA-2048 key and a self-signed certificate for
// every set, made once per device, kept in the keyring (shared with the widget program when
// possible) and found again on every connection. Also the TV's side of it: an RSA public key read
// from DER, and the pairing secret computed from both keys and the code the TV shows.

#include "platform/Keychain.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

class QDateTime;
typedef struct evp_pkey_st EVP_PKEY;

// An RSA public key as modulus and exponent, big-endian without leading zero bytes.
struct RSAPublicKey {
    QByteArray modulus;
    QByteArray exponent;

    // Reads a PKCS#1 RSAPublicKey (a SEQUENCE of two INTEGERs); bytes after them are ignored.
    static std::optional<RSAPublicKey> fromDER(QByteArrayView der);

    friend bool operator==(const RSAPublicKey &, const RSAPublicKey &) = default;
};

// The key of a certificate given as DER; none when it does not decode or its key is not RSA.
std::optional<RSAPublicKey> rsaPublicKeyOfCertificate(QByteArrayView certificateDER);

// The identity a TLS connection presents: the certificate (DER), its private key (PKCS#8 DER) and
// the certificate's public key.
struct AndroidTVIdentity {
    QByteArray certificate;
    QByteArray privateKey;
    RSAPublicKey publicKey;
};

// The names of the identity's two keyring items (shared: in the app group, else this device's own).
Keychain::Item androidTVKeyItem(bool shared);
Keychain::Item androidTVCertificateItem(bool shared);

// The stored identity, else a new one (shared when possible, else this device's own); none when
// neither can be made and stored.
std::optional<AndroidTVIdentity> androidTVIdentity(Keychain &keychain = Keychain::system());
// Lookup only: the shared items first, then the device's own.
std::optional<AndroidTVIdentity> loadAndroidTVIdentity(Keychain &keychain = Keychain::system());
// Makes a key and a certificate and stores both; false when a step fails (a key already stored
// stays). Logs its failures, never the key.
bool createAndroidTVIdentity(bool shared, Keychain &keychain = Keychain::system());

// A self-signed X.509 v3 certificate for the key: issuer and subject the common name, the serial
// as a positive INTEGER, valid from a day before now for 3,650 days, basic constraints CA with path
// length 0 and the DNS name "atvremote". Its DER, or none when it cannot be made or signed.
std::optional<QByteArray> makeAndroidTVCertificate(EVP_PKEY *key, const QString &commonName, QByteArrayView serial,
                                                   const QDateTime &now);

// The 32-byte pairing secret for a code as the TV shows it (6 hexadecimal characters, any case: a
// check byte, then two bytes); none when the code is malformed or its check byte does not match.
std::optional<QByteArray> androidTVPairingSecret(QStringView code, const RSAPublicKey &client,
                                                 const RSAPublicKey &server);

// Hexadecimal text (an even number of digits, any case, nothing else) as bytes.
std::optional<QByteArray> hexBytes(QStringView text);

// Reads one DER element with the expected tag from the front of the buffer and moves the buffer
// past it; its content, or none (buffer unchanged) when the tag differs or a length runs past the end.
std::optional<QByteArrayView> readDERElement(quint8 tag, QByteArrayView &buffer);
