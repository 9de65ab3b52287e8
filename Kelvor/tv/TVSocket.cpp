#include "Kelvor/tv/TVSocket.h"

#include "Kelvor/core/Crypto.h"

#include <QSslCertificate>

std::optional<QByteArray> leafCertificateHash(const QList<QSslCertificate> &chain)
{
    if (chain.isEmpty() || chain.first().isNull())
        return std::nullopt;
    return Crypto::sha256(chain.first().toDer());
}
