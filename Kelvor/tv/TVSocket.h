#pragma once

// The pinned web socket of the TV drivers.

#include <QByteArray>
#include <QList>

#include <optional>

class QSslCertificate;

// SHA-256 of the DER bytes of the first certificate of a server's chain (its leaf): the value a TV
// is pinned to after its first pairing. None when the chain is empty.
std::optional<QByteArray> leafCertificateHash(const QList<QSslCertificate> &chain);
