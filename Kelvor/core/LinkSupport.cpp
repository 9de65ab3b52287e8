/*
 * Builds and parses the length-prefixed stream frames, and sets up the TLS and IP options of a
 * connection. Received bytes enter FrameBuffer::append and leave as whole payloads through next,
 * which callers repeat until it returns none. Small frames pass through a ReceiveBuffer, large
 * ones fill a payload of their own. On the socket side, makeLinkParameters derives the key,
 * prepare must run before the handshake, and applySocketOptions needs a connected socket.
 */
#include "Kelvor/core/LinkSupport.h"

#include "Kelvor/core/Crypto.h"
#include "Kelvor/core/WireConstants.h"

#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>
#include <QtEndian>

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <limits>

QByteArray lengthPrefixed(QByteArrayView payload)
{
    if (quint64(payload.size()) > std::numeric_limits<quint32>::max())
        return {};
    QByteArray framed(4 + payload.size(), Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), framed.data());
    if (!payload.isEmpty())
        std::memcpy(framed.data() + 4, payload.data(), size_t(payload.size()));
    return framed;
}

void ReceiveBuffer::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // Drops the bytes already taken, so a single move here serves any number of earlier takes.
    if (m_start > 0) {
        m_bytes.remove(0, m_start);
        m_start = 0;
    }
    m_bytes.append(bytes);
}

// The caller must make sure that skip + count does not exceed size(). The result is a copy, so it
// outlives the buffer's storage.
QByteArray ReceiveBuffer::take(qsizetype skip, qsizetype count)
{
    QByteArray taken = pending().sliced(skip, count).toByteArray();
    m_start += skip + count;
    if (m_start == m_bytes.size())
        clear();
    return taken;
}

void ReceiveBuffer::clear()
{
    m_bytes = QByteArray();
    m_start = 0;
}

void FrameBuffer::append(QByteArrayView bytes)
{
    if (m_corrupt)
        return;
    // While a large frame is being filled, m_buffer is empty, so new bytes continue the frame
    // directly. Whatever follows its end goes to m_buffer, and next hands out the large frame
    // first, which keeps the order.
    if (!m_large.isEmpty() && m_largeFilled < m_large.size()) {
        const qsizetype n = std::min(bytes.size(), m_large.size() - m_largeFilled);
        std::memcpy(m_large.data() + m_largeFilled, bytes.data(), size_t(n));
        m_largeFilled += n;
        bytes = bytes.sliced(n);
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> FrameBuffer::next()
{
    if (m_corrupt)
        return std::nullopt;
    if (!m_large.isEmpty()) {
        if (m_largeFilled < m_large.size())
            return std::nullopt;
        m_largeFilled = 0;
        return std::exchange(m_large, QByteArray());
    }
    if (buffered() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.pending().data());
    if (length > maxFrameLength) {
        // A header over the limit can only come from a broken or hostile peer: stop buffering toward it.
        m_corrupt = true;
        m_buffer.clear();
        return std::nullopt;
    }
    // With a length of 100000 and 10004 bytes buffered, 10000 payload bytes move into m_large and
    // the next 90000 go straight there from append. If the frame is already complete, bytes of
    // later frames stay in m_buffer.
    if (qsizetype(length) >= largeFrame) {
        const QByteArray start = m_buffer.take(4, std::min(m_buffer.size() - 4, qsizetype(length)));
        m_large = QByteArray(qsizetype(length), Qt::Uninitialized);
        std::memcpy(m_large.data(), start.constData(), size_t(start.size()));
        m_largeFilled = start.size();
        // Recurses once at most: m_large is now set, so the call returns it or none.
        return next();
    }
    if (buffered() - 4 < qsizetype(length))
        return std::nullopt;
    // A length of 0 gives an empty payload, which is still a frame and differs from none.
    return m_buffer.take(4, qsizetype(length));
}

int typeOfService(ServiceClass serviceClass)
{
    switch (serviceClass) {
    case ServiceClass::bestEffort:
        return 0;
    case ServiceClass::responsiveData:
        // The DSCP is the upper six bits of the byte, hence the shift: 18 becomes 72, and 46 below
        // becomes 184.
        return 18 << 2;   // DSCP AF21
    case ServiceClass::interactiveVoice:
        return 46 << 2;   // DSCP EF
    }
    return 0;
}

bool applyServiceClass(qintptr descriptor, ServiceClass serviceClass)
{
    if (descriptor < 0)
        return false;
    sockaddr_storage local {};
    socklen_t length = sizeof local;
    if (getsockname(int(descriptor), reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return false;
    const int tos = typeOfService(serviceClass);
    if (local.ss_family == AF_INET6) {
        // An IPv6 socket may still carry IPv4 (mapped addresses): set both where the system lets us.
        const bool v6 = setsockopt(int(descriptor), IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos) == 0;
        // Best effort: only the IPv6 result decides what is returned.
        setsockopt(int(descriptor), IPPROTO_IP, IP_TOS, &tos, sizeof tos);
        return v6;
    }
    return setsockopt(int(descriptor), IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0;
}

QSslConfiguration LinkParameters::tlsConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2);
    configuration.setCiphers({QSslCipher(u"PSK-AES128-GCM-SHA256"_qs)});
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setCaCertificates({});
    return configuration;
}

void LinkParameters::prepare(QSslSocket &socket) const
{
    socket.setSslConfiguration(tlsConfiguration());
    // The lambda holds copies of the identity and key, so these parameters may be gone when the
    // handshake asks. Call prepare once per socket, since each call adds another handler.
    QObject::connect(&socket, &QSslSocket::preSharedKeyAuthenticationRequired, &socket,
                     [identity = pskIdentity, key = psk](QSslPreSharedKeyAuthenticator *authenticator) {
                         authenticator->setIdentity(identity);
                         authenticator->setPreSharedKey(key);
                     });
}

void LinkParameters::applySocketOptions(QAbstractSocket &socket) const
{
    socket.setSocketOption(QAbstractSocket::LowDelayOption, noDelay ? 1 : 0);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, enableKeepalive ? 1 : 0);
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return;
    if (enableKeepalive) {
        const int idle = keepaliveIdleSeconds;
        setsockopt(int(descriptor), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    }
    applyServiceClass(descriptor, serviceClass);
}

LinkParameters makeLinkParameters(const QString &secret)
{
    LinkParameters parameters;
    parameters.pskIdentity = QByteArray(WireConstants::pskIdentity);
    // The secret keys an HMAC over a fixed label, so the same secret gives the same key on every
    // call.
    parameters.psk = Crypto::hmacSha256(secretKey(secret), QByteArrayView(WireConstants::pskLabel));
    return parameters;
}

QByteArray secretKey(const QString &secret)
{
    return secret.toUtf8();
}

QByteArray randomBytes(qsizetype count)
{
    return Crypto::randomBytes(count);
}
