/*
 * Runs a session with a Samsung set, driven by socket callbacks and one main-queue timer.
 * connect() opens the TLS channel, socketOpened() starts the approval timer, and the set's connect
 * event in handleText() stores credentials, marks the session connected and releases the queued
 * commands. If TLS never opens, handleClose() may open the plain channel instead. The callbacks
 * hold the driver weakly, so a shared_ptr must own it before connect(), and a callback counts only
 * while its socket is still m_socket.
 */
#include "Kelvor/tv/SamsungDriver.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/SamsungProtocol.h"
#include "Kelvor/tv/TVSocket.h"
#include "platform/MainQueue.h"

#include <utility>

using namespace SamsungProtocol;

SamsungDriver::SamsungDriver(const TVDevice &tv)
    : m_tv(tv)
{
}

void SamsungDriver::connect()
{
    m_stopped = false;
    onState(TVStates::Connecting{});
    open(true);
}

void SamsungDriver::open(bool secure)
{
    const auto stored = loadTVCredentials(m_tv.id);
    const std::optional<QString> token = secure && stored ? stored->key : std::nullopt;
    const std::optional<QByteArray> pin = secure && stored ? stored->certificateHash : std::nullopt;
    const auto url = channelUrl(m_tv.host, secure, token);
    const auto socket = url ? TVSocket::make(*url, pin) : nullptr;
    if (!socket) {
        AppLog::log(u"no address can be formed for the TV's host"_qs);
        fail(description(TVError::unreachable));
        return;
    }
    // The previous socket, if any, has already ended.
    m_socket = socket;
    m_opened = false;
    const std::weak_ptr<SamsungDriver> weak = weak_from_this();
    // Kept only for comparison with m_socket, not to be dereferenced. Capturing the shared pointer
    // instead would let the socket own itself through its own callbacks.
    const TVSocket *identity = socket.get();
    socket->onOpen = [weak, identity] {
        if (auto self = weak.lock())
            self->socketOpened(identity);
    };
    socket->onText = [weak, identity](const QString &text) {
        if (auto self = weak.lock(); self && self->m_socket.get() == identity)
            self->handleText(text);
    };
    socket->onClose = [weak, identity, secure](const std::optional<TVSocketError> &error) {
        if (auto self = weak.lock())
            self->handleClose(identity, error, secure);
    };
    // Comes last: m_socket and the handlers must be in place, or an early event would be lost or
    // taken for one of a replaced socket.
    socket->connect();
}

void SamsungDriver::socketOpened(const TVSocket *socket)
{
    if (socket != m_socket.get())
        return;
    m_opened = true;
    MainQueue::after(approvalWait, [weak = weak_from_this(), current = std::weak_ptr<TVSocket>(m_socket)] {
        if (auto self = weak.lock())
            self->checkApproval(current);
    });
}

void SamsungDriver::checkApproval(const std::weak_ptr<TVSocket> &socket)
{
    // Still unanswered on the same channel: the set is showing its prompt.
    const auto current = socket.lock();
    if (!m_connected && !m_stopped && current && current == m_socket)
        onState(TVStates::WaitingForApproval{});
}

void SamsungDriver::handleText(const QString &text)
{
    const auto event = readEvent(text);
    if (!event)
        return;
    if (event->event == u"ms.channel.connect") {
        const auto stored = loadTVCredentials(m_tv.id);
        TVCredentials credentials;
        // A connect event without a token keeps the stored one. credentials starts empty, so
        // without this fallback the entry would be saved with no token.
        credentials.key = event->token ? event->token : (stored ? stored->key : std::nullopt);
        credentials.certificateHash = m_socket ? m_socket->certificateHash() : std::nullopt;
        if (!credentials.certificateHash && stored)
            credentials.certificateHash = stored->certificateHash;
        saveTVCredentials(credentials, m_tv.id);
        // Set before the queue is flushed, because send() would otherwise put each command back.
        // exchange() empties m_queue first, so the loop walks a detached list that send() cannot
        // change.
        m_connected = true;
        onState(TVStates::Connected{});
        for (const TVCommand &command : std::exchange(m_queue, {}))
            send(command);
    } else if (event->event == u"ms.channel.unauthorized") {
        fail(description(TVError::refused));
        disconnect();
    }
}

void SamsungDriver::handleClose(const TVSocket *socket, const std::optional<TVSocketError> &error, bool secure)
{
    if (m_stopped || socket != m_socket.get())
        return;
    m_connected = false;
    if (error && error->tvError) {
        fail(description(*error->tvError));
        return;
    }
    // Older sets have only the plain channel; never once a pin was stored, since an impostor could
    // otherwise push the phone onto an unencrypted connection.
    const auto stored = loadTVCredentials(m_tv.id);
    // Only a secure attempt that closed before opening gets here. A channel that opened and then
    // dropped ends as unreachable, and so does a failed plain attempt, since it arrives with
    // secure false.
    if (secure && !m_opened && !m_triedPlain && !(stored && stored->certificateHash)) {
        m_triedPlain = true;
        AppLog::log(u"no TLS answer on port 8002; trying the plain port 8001"_qs);
        open(false);
        return;
    }
    fail(description(TVError::unreachable));
}

void SamsungDriver::send(const TVCommand &command)
{
    using namespace TVCommands;
    if (!m_connected) {
        if (m_queue.size() < queueLimit)
            m_queue.push_back(command);
        return;
    }
    if (std::holds_alternative<PointerClick>(command)) {
        sendKey(u"KEY_ENTER"_qs);
    } else if (const auto *key = std::get_if<Key>(&command)) {
        // The name is taken before the flip: m_playing starts true, so the first playPause sends
        // KEY_PAUSE and the second KEY_PLAY.
        const auto name = keyName(key->key, m_playing);
        if (key->key == TVKey::playPause)
            m_playing = !m_playing;
        if (name)
            sendKey(*name);
    } else if (const auto *text = std::get_if<Text>(&command)) {
        if (m_socket)
            m_socket->send(textMessage(text->text));
    } else if (const auto *launch = std::get_if<Launch>(&command)) {
        if (launch->app.samsungID && m_socket)
            m_socket->send(launchMessage(*launch->app.samsungID));
    }
    // Pointer motion, scrolling and buttons have no form on these sets.
}

void SamsungDriver::sendKey(const QString &name)
{
    if (m_socket)
        m_socket->send(keyMessage(name));
}

void SamsungDriver::fail(const QString &sentence)
{
    // The first failure is the one that explains what happened; the ends of whatever sockets are
    // still open follow from it and would only replace its sentence.
    if (m_failed)
        return;
    m_failed = true;
    onState(TVStates::Failed{sentence});
}

void SamsungDriver::disconnect()
{
    // Set before close(), so that a close reported from here on is neither taken for a failure nor
    // answered with the plain channel.
    m_stopped = true;
    if (m_socket)
        m_socket->close();
    m_socket.reset();
    m_connected = false;
}
