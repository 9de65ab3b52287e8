#pragma once

// The driver of LG webOS sets. It registers the phone as a remote on the set's main web socket
// (the set asks its user the first time and hands out a client key), then asks for the pointer
// input socket and drives a real pointer and the remote's buttons through it; volume, media, power,
// text and application launches go as requests on the main socket. Both sockets are pinned to the
// set's certificate once it is paired.

#include "Kelvor/core/TVDriver.h"
#include "Kelvor/tv/LGProtocol.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class TVSocket;
struct TVSocketError;

class LGDriver : public TVDriver, public std::enable_shared_from_this<LGDriver> {
public:
    explicit LGDriver(const TVDevice &tv);

    void connect() override;
    void disconnect() override;
    void send(const TVCommand &command) override;

    const TVDevice &tv() const { return m_tv; }
    // Fractions of motion not yet sent, and the next request id's counter.
    const LGProtocol::Carry &carry() const { return m_carry; }
    int nextID() const { return m_nextID; }

    // Commands wait here until both sockets exist; more than this are dropped.
    static constexpr size_t queueLimit = 20;

private:
    void open(const QUrl &url);
    void mainOpened();
    void registerPhone();
    void handle(const QString &text);
    void mainClosed(const TVSocket *socket, const std::optional<TVSocketError> &error);
    void request(const QString &uri, const QJsonObject &payload, const std::optional<QString> &id = std::nullopt);
    void openPointer(const QUrl &url);
    void pointerOpened();
    void pointerClosed(const TVSocket *socket, const std::optional<TVSocketError> &error);
    void sendPointer(const QString &frame);
    void sendKey(TVKey key);
    void fail(const QString &sentence);
    std::optional<TVCredentials> storedCredentials() const;

    const TVDevice m_tv;
    std::shared_ptr<TVSocket> m_main;
    std::shared_ptr<TVSocket> m_pointer;
    int m_nextID = 1;
    bool m_triedPlain = false;
    bool m_opened = false;
    bool m_stopped = false;
    bool m_failed = false;   // reported once; nothing after it
    LGProtocol::Carry m_carry;
    bool m_playing = true;
    std::vector<TVCommand> m_queue;
};
