#pragma once

// What every connection to the desktop host shares: its ports, the stream frame, the TLS parameters
// derived from the pairing secret, and secure random bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>

class QAbstractSocket;
class QSslConfiguration;
class QSslSocket;

// The host's control port (TLS over TCP, framed JSON both ways) and motion port (sealed UDP datagrams).
inline constexpr quint16 controlPort = 47800;
inline constexpr quint16 motionPort = 47801;

// The largest frame payload a peer may announce; one byte more marks the stream corrupt.
inline constexpr quint32 maxFrameLength = 16 * 1024 * 1024;

// The payload behind its 4-byte big-endian length. Empty when the payload does not fit in 32 bits,
// which nothing we write comes near.
QByteArray lengthPrefixed(QByteArrayView payload);

// Received bytes taken out from the front. What was taken is dropped only on the next append, so
// taking many small messages out of one large receive never moves the rest each time.
class ReceiveBuffer {
public:
    void append(QByteArrayView bytes);
    // The bytes not taken out yet.
    QByteArrayView pending() const { return QByteArrayView(m_bytes).sliced(m_start); }
    qsizetype size() const { return m_bytes.size() - m_start; }
    // The count bytes after the first skip pending ones (a header); both leave the buffer.
    QByteArray take(qsizetype skip, qsizetype count);
    void clear();

private:
    QByteArray m_bytes;
    qsizetype m_start = 0;
};

// Takes frames out of a received byte stream. One reader owns it.
class FrameBuffer {
public:
    // Adds received bytes; dropped once the stream is corrupt.
    void append(QByteArrayView bytes);
    // The next complete payload, in order, or none while it is incomplete (or the stream corrupt).
    std::optional<QByteArray> next();

    // Set for good once a header announced more than maxFrameLength; the buffer is then empty.
    bool isCorrupt() const { return m_corrupt; }
    // Bytes received and not yet taken out as frames.
    qsizetype buffered() const { return m_buffer.size() + (m_large.isEmpty() ? 0 : 4 + m_largeFilled); }

private:
    // A frame this large is copied once, straight into a payload of its announced size, rather than
    // grown toward in the buffer and copied out again: megabytes, twice over, on the reading thread.
    static constexpr qsizetype largeFrame = 64 * 1024;

    ReceiveBuffer m_buffer;
    QByteArray m_large;   // the large frame being filled; empty when none is
    qsizetype m_largeFilled = 0;
    bool m_corrupt = false;
};

// The platform's traffic classes, written as the IP type-of-service byte (DSCP) on Linux.
enum class ServiceClass { bestEffort, responsiveData, interactiveVoice };

// The TOS byte of a class: responsive data is AF21, interactive voice EF.
int typeOfService(ServiceClass serviceClass);
// Sets IP_TOS (IPv4) or IPV6_TCLASS (IPv6) on a socket; false when the system refuses.
bool applyServiceClass(qintptr descriptor, ServiceClass serviceClass);

// Everything one TLS connection to the host needs: the pre-shared key and its identity, the TLS settings
// and the TCP options. Plain data; each call of makeLinkParameters builds a fresh one.
struct LinkParameters {
    QByteArray pskIdentity;                                   // the fixed identity
    QByteArray psk;                                           // 32 bytes, from the pairing secret
    bool noDelay = true;
    int connectionTimeoutSeconds = 5;                        // a dial that has not connected by then fails
    bool enableKeepalive = true;
    int keepaliveIdleSeconds = 2;                             // count and interval stay the system's
    bool includePeerToPeer = false;                           // no peer-to-peer-only paths
    ServiceClass serviceClass = ServiceClass::responsiveData;

    // TLS 1.2 exactly (Qt 6.4 raises no PSK request under TLS 1.3), one suite (0x00A8,
    // PSK-AES128-GCM-SHA256), and no certificate checks: the key itself authenticates.
    QSslConfiguration tlsConfiguration() const;
    // Installs the TLS settings and answers the socket's PSK request with the key.
    void prepare(QSslSocket &socket) const;
    // The TCP options, once the socket has connected (Qt keeps none set before).
    void applySocketOptions(QAbstractSocket &socket) const;
};

LinkParameters makeLinkParameters(const QString &secret);

// The pairing secret as a symmetric key: its UTF-8 bytes, unchanged.
QByteArray secretKey(const QString &secret);

// Bytes from the system's secure random source.
QByteArray randomBytes(qsizetype count);
