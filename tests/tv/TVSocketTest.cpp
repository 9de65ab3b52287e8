#include "Kelvor/core/Crypto.h"
#include "Kelvor/tv/TVSocket.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

// A self-signed certificate made by the openssl command, so the hash is checked against DER bytes
// that our code did not produce.
static QSslCertificate makeCertificate(const QTemporaryDir &dir)
{
    const QString key = dir.filePath(u"key.pem"_qs), cert = dir.filePath(u"cert.pem"_qs);
    QProcess openssl;
    openssl.start(u"openssl"_qs, {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"rsa:2048"_qs, u"-nodes"_qs,
                                  u"-keyout"_qs, key, u"-out"_qs, cert, u"-days"_qs, u"1"_qs, u"-subj"_qs, u"/CN=tv"_qs});
    openssl.waitForFinished(60000);
    const auto certs = QSslCertificate::fromPath(cert, QSsl::Pem);
    return certs.isEmpty() ? QSslCertificate() : certs.first();
}

TEST(LeafCertificateHash, IsTheSha256OfTheFirstCertificatesDer)
{
    QTemporaryDir dir;
    const QSslCertificate leaf = makeCertificate(dir), other = makeCertificate(dir);
    ASSERT_FALSE(leaf.isNull());
    ASSERT_FALSE(other.isNull());

    const auto hash = leafCertificateHash({leaf, other});
    ASSERT_TRUE(hash.has_value());
    EXPECT_EQ(hash->size(), 32);
    EXPECT_EQ(*hash, Crypto::sha256(leaf.toDer()));
    EXPECT_NE(*hash, *leafCertificateHash({other}));
    EXPECT_FALSE(leafCertificateHash({}).has_value());
}
