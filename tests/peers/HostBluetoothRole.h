#pragma once

// The desktop host's side of a Bluetooth link, over one end of a socket pair standing in for the
// L2CAP channel: it sends its challenge, checks the phone's proof, answers authOK with its own, and
// from then on seals and opens every frame. It misbehaves on command.

#include "Kelvor/core/BluetoothHandshake.h"
#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/RemoteMessage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class DescriptorWatch;
class FrameCipher;

class HostBluetoothRole {
public:
    enum class Fault {
        none,
        wrongProof,          // authOK carries a proof over another transcript
        shortNonce,          // the challenge's nonce is 31 bytes
        longNonce,           // ... or 33
        zeroKey,             // the challenge offers the all-zero X25519 key
        plainAfterAuthOK,    // a plain hello follows authOK at once
        tamperedTag,         // the first sealed frame has a flipped tag byte
        holdAuthOK,          // authOK waits for releaseAuthOK()
    };

    // Serves the descriptor (taken over) and writes the challenge at once.
    HostBluetoothRole(int descriptor, const QString &secret, Fault fault);
    ~HostBluetoothRole();
    HostBluetoothRole(const HostBluetoothRole &) = delete;
    HostBluetoothRole &operator=(const HostBluetoothRole &) = delete;

    // Each message from the phone, with its JSON and, for a sealed frame, the counter it opened under.
    std::function<void(const RemoteMessage &, const QByteArray &json, std::optional<std::uint64_t> counter)> onMessage;
    // A plain frame after authOK, or a sealed one that did not open, ends the connection.
    std::function<void()> onRejected;

    // Sealed once the phone has proved the secret, plain before.
    void send(const RemoteMessage &message);
    // A payload of any bytes, framed and sealed as a message would be.
    void sendPayload(QByteArray payload);
    void sendRaw(const QByteArray &bytes);
    void releaseAuthOK();
    // Ends the stream (the phone sees its end).
    void close();

    bool isOpen() const { return m_descriptor >= 0; }
    bool authenticated() const { return m_cipher != nullptr; }
    int rejectedProofs() const { return m_rejectedProofs; }

private:
    void readable();
    void writeOut();
    void answerAuth();
    void seal(QByteArray &payload);

    int m_descriptor;
    std::unique_ptr<DescriptorWatch> m_watch;
    FrameBuffer m_frames;
    QByteArray m_outbox;
    Fault m_fault;
    BluetoothHandshake m_handshake;
    QByteArray m_challengeNonce;
    QByteArray m_offeredKey;
    QByteArray m_transcript;          // set once a valid auth arrived
    QByteArray m_phoneKey;
    bool m_authOKHeld = false;
    bool m_tamperNext = false;
    int m_rejectedProofs = 0;
    std::shared_ptr<FrameCipher> m_cipher;
};
