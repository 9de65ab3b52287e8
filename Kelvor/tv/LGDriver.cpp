/*
 * Carries a TV from a saved address to a working remote in stages: the main socket opens,
 * registration goes out, the answer supplies the credentials, and the opening of a second, pointer
 * socket is what reports Connected and releases the queued commands. Each socket callback holds a
 * weak pointer to the driver and the plain address of its socket, so an event from a replaced
 * socket or for a destroyed driver has no effect. Failures from all stages end in fail, which
 * reports the first one.
 */
#include "Kelvor/tv/LGDriver.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/TVSocket.h"

#include <utility>

using namespace LGProtocol;

LGDriver::LGDriver(const TVDevice &tv)
    : m_tv(tv)
{
}

// Starts with the TLS address; the plain one is tried only from mainClosed, once this attempt has
// ended without opening.
void LGDriver::connect()
{
    m_stopped = false;
    onState(TVStates::Connecting{});
    const auto url = mainUrl(m_tv.host, true);
    if (!url) {
        AppLog::log(u"no address can be formed for the TV's host"_qs);
        fail(description(TVError::unreachable));
        return;
    }
    open(*url);
}

std::optional<TVCredentials> LGDriver::storedCredentials() const
{
    return loadTVCredentials(m_tv.id);
}

// Replaces the main socket and wires its events. A pin applies to wss alone, since a plain socket
// has no certificate to compare; a TV that was never paired has no stored hash, so its first
// connection goes out without a pin.
void LGDriver::open(const QUrl &url)
{
    std::optional<QByteArray> pin;
    if (url.scheme() == u"wss") {
        if (const auto stored = storedCredentials())
            pin = stored->certificateHash;
    }
    const auto socket = TVSocket::make(url, pin);
    if (!socket) {
        fail(description(TVError::unreachable));
        return;
    }
    // The previous main socket, if any, has already ended.
    m_main = socket;
    // Cleared per socket so that mainClosed can tell one that never opened from one that dropped
    // later.
    m_opened = false;
    // The driver owns the socket and the socket owns these callbacks; a shared pointer here would
    // form a cycle that keeps both alive. The driver must itself be held by a shared_ptr, or this
    // stays empty and the callbacks do nothing.
    const std::weak_ptr<LGDriver> weak = weak_from_this();
    // Used for comparison only and never dereferenced.
    const TVSocket *identity = socket.get();
    socket->onOpen = [weak, identity] {
        if (auto self = weak.lock(); self && self->m_main.get() == identity)
            self->mainOpened();
    };
    socket->onText = [weak, identity](const QString &text) {
        if (auto self = weak.lock(); self && self->m_main.get() == identity)
            self->handle(text);
    };
    // Passes the address along because mainClosed makes the identity check itself.
    socket->onClose = [weak, identity](const std::optional<TVSocketError> &error) {
        if (auto self = weak.lock())
            self->mainClosed(identity, error);
    };
    // Comes after the callbacks are set, so that no event can arrive without its handler.
    socket->connect();
}

void LGDriver::mainOpened()
{
    m_opened = true;
    registerPhone();
}

// Sends the system query, then the registration, with the stored key when there is one. A response
// with the id "sysinfo" matches no branch of handle and is passed over.
void LGDriver::registerPhone()
{
    // A copy: the key inserted below must not end up in the payload that registerPayload shares
    // between calls.
    QJsonObject payload = registerPayload();
    if (const auto stored = storedCredentials(); stored && stored->key)
        payload.insert(u"client-key"_qs, *stored->key);
    if (m_main)
        m_main->send(LGProtocol::request(u"sysinfo"_qs, u"ssap://system/getSystemInfo"_qs));
    if (m_main)
        m_main->send(registration(payload));
}

// Moves the connection forward according to the message's type and, except for "registered", the
// id of the request it answers. Text that is not a JSON object and combinations not named here
// change nothing.
void LGDriver::handle(const QString &text)
{
    const auto message = readMessage(text);
    if (!message)
        return;
    if (message->type == u"registered") {
        // A key or hash missing from this session falls back to the stored one, so saving does not
        // erase what an earlier pairing obtained.
        const auto stored = storedCredentials();
        TVCredentials credentials;
        credentials.key = payloadText(message->payload, u"client-key"_qs);
        if (!credentials.key && stored)
            credentials.key = stored->key;
        if (m_main)
            credentials.certificateHash = m_main->certificateHash();
        if (!credentials.certificateHash && stored)
            credentials.certificateHash = stored->certificateHash;
        saveTVCredentials(credentials, m_tv.id);
        // The fixed id is what the "pointer" branch below recognises the answer by.
        request(u"com.webos.service.networkinput/getPointerInputSocket"_qs, {}, u"pointer"_qs);
    } else if (message->type == u"response" && message->id == u"register_0") {
        if (message->payload.value(u"pairingType"_qs).toString() == u"PROMPT")
            onState(TVStates::WaitingForApproval{});
    } else if (message->type == u"response" && message->id == u"pointer") {
        // An address that is missing or malformed leaves the driver where it is.
        if (const auto path = payloadText(message->payload, u"socketPath"_qs))
            if (const auto url = pointerUrl(*path))
                openPointer(*url);
    } else if (message->type == u"error" && message->id == u"register_0") {
        fail(description(TVError::refused));
    }
}

// Handles the end of the main socket in order: ignore it if it was asked for or belongs to an
// older socket, report a specific error, try the plain port once, else give up as unreachable.
void LGDriver::mainClosed(const TVSocket *socket, const std::optional<TVSocketError> &error)
{
    if (m_stopped || socket != m_main.get())
        return;
    // A specific error ends the attempt here, so it never leads to the plain port.
    if (error && error->tvError) {
        fail(description(*error->tvError));
        return;
    }
    // An older set may speak only plain web sockets; never once a pin was stored, since an impostor
    // could otherwise force the key onto an unencrypted connection.
    const auto stored = storedCredentials();
    if (!m_opened && !m_triedPlain && !(stored && stored->certificateHash)) {
        // Set before opening, so that when port 3000 fails too, the next pass falls through to
        // unreachable instead of looping.
        m_triedPlain = true;
        AppLog::log(u"no TLS answer on port 3001; trying the plain port 3000"_qs);
        if (const auto url = mainUrl(m_tv.host, false)) {
            open(*url);
            return;
        }
    }
    fail(description(TVError::unreachable));
}

// Sends a request on the main socket under the given id or a generated one. The counter advances
// in both cases: if the first call carries "pointer", the next call without an id becomes "c2".
void LGDriver::request(const QString &uri, const QJsonObject &payload, const std::optional<QString> &id)
{
    const QString requestID = id ? *id : u"c"_qs + QString::number(m_nextID);
    ++m_nextID;
    if (m_main)
        m_main->send(LGProtocol::request(requestID, u"ssap://"_qs + uri, payload));
}

void LGDriver::openPointer(const QUrl &url)
{
    // Pins the pointer socket to the certificate the main socket holds now, not to the stored one,
    // so both must end at the same TV.
    std::optional<QByteArray> pin;
    if (url.scheme() == u"wss" && m_main)
        pin = m_main->certificateHash();
    const auto socket = TVSocket::make(url, pin);
    if (!socket)
        return;
    m_pointer = socket;
    const std::weak_ptr<LGDriver> weak = weak_from_this();
    const TVSocket *identity = socket.get();
    socket->onOpen = [weak, identity] {
        if (auto self = weak.lock(); self && self->m_pointer.get() == identity)
            self->pointerOpened();
    };
    socket->onClose = [weak, identity](const std::optional<TVSocketError> &error) {
        if (auto self = weak.lock())
            self->pointerClosed(identity, error);
    };
    socket->connect();
}

void LGDriver::pointerOpened()
{
    onState(TVStates::Connected{});
    // The queue is emptied before the loop starts, so send may queue again without disturbing the
    // iteration.
    for (const TVCommand &command : std::exchange(m_queue, {}))
        send(command);
}

// Losing the pointer socket fails the whole connection even if the main socket is still open,
// because the buttons and motion depend on it.
void LGDriver::pointerClosed(const TVSocket *socket, const std::optional<TVSocketError> &error)
{
    if (m_stopped || socket != m_pointer.get())
        return;
    fail(description(error && error->tvError ? *error->tvError : TVError::unreachable));
}

// Turns one command into a pointer frame or a request, or queues it while either socket is absent.
// Once the queue holds 20, the newest command is the one dropped.
void LGDriver::send(const TVCommand &command)
{
    using namespace TVCommands;
    if (!m_pointer || !m_main) {
        if (m_queue.size() < queueLimit)
            m_queue.push_back(command);
        return;
    }
    // Motion too small for a whole step sends nothing now; it stays in m_carry and counts towards
    // a later move.
    if (const auto *move = std::get_if<PointerMove>(&command)) {
        if (const auto step = m_carry.move(move->dx, move->dy))
            sendPointer(moveFrame(step->dx, step->dy));
    } else if (const auto *scroll = std::get_if<PointerScroll>(&command)) {
        if (const auto step = m_carry.scroll(scroll->dx, scroll->dy))
            sendPointer(scrollFrame(step->dx, step->dy));
    } else if (const auto *key = std::get_if<Key>(&command)) {
        sendKey(key->key);
    } else if (const auto *text = std::get_if<Text>(&command)) {
        request(u"com.webos.service.ime/insertText"_qs, {{u"text"_qs, text->text}, {u"replace"_qs, 0}});
    } else if (const auto *launch = std::get_if<Launch>(&command)) {
        if (launch->app.lgID)
            request(u"system.launcher/launch"_qs, {{u"id"_qs, *launch->app.lgID}});
    } else if (std::holds_alternative<PointerClick>(command)) {
        sendPointer(clickFrame());
    }
    // A pointer button has no form on this set.
}

void LGDriver::sendKey(TVKey key)
{
    // The action is chosen before the guess flips. m_playing starts true, so the first playPause
    // sends pause and the second sends play.
    const KeyAction action = keyAction(key, m_playing);
    if (key == TVKey::playPause)
        m_playing = !m_playing;
    if (const auto *button = std::get_if<Button>(&action))
        sendPointer(buttonFrame(button->name));
    else if (const auto *call = std::get_if<Request>(&action))
        request(call->uri, call->payload);
}

void LGDriver::sendPointer(const QString &frame)
{
    if (m_pointer)
        m_pointer->sendText(frame);
}

void LGDriver::fail(const QString &sentence)
{
    // The first failure is the one that explains what happened; the ends of whatever sockets are
    // still open follow from it and would only replace its sentence.
    if (m_failed)
        return;
    // Set before reporting, so a failure raised from within the state handler is not reported
    // again.
    m_failed = true;
    onState(TVStates::Failed{sentence});
}

void LGDriver::disconnect()
{
    // Must come first: the close handlers check it, and without it a requested end would be
    // reported as a failure.
    m_stopped = true;
    if (m_pointer)
        m_pointer->close();
    if (m_main)
        m_main->close();
    m_pointer.reset();
    m_main.reset();
}
