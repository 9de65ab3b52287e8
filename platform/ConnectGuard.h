#pragma once

// One TCP connection per attempt, and the one way the app connects a socket. Qt 6.4 learns how a
// non-blocking connect ended by calling connect() on the socket again; when a reset landed first
// (a port that accepts and resets at once, seen by a main thread a few milliseconds late), that
// call fails with ECONNRESET, which Qt reads as "still connecting", and its next call opens a fresh
// connection on the same socket: hundreds of connections a second until some time-out. A guarded
// socket looks first: once the host it reached has reset the connection while Qt still calls it
// connecting, Qt is not let near it again and the owner hears of the failure. A refusal (or an
// unreachable address) is Qt's to read, so a host name with several addresses goes on to the next.

#include <QString>

#include <functional>

class QAbstractSocket;
class QSslSocket;

namespace ConnectGuard {

// How a guarded attempt ended before Qt saw it connected.
struct Failure {
    QString error;          // the system's description
    bool reached = false;   // the host had taken the connection, then reset it (as if it closed it)
};
using Failed = std::function<void(const Failure &)>;

// Starts the socket's connection to host (an address or a name; a name's addresses are tried in
// turn) and port, guarded. `failed` runs at most once, on the socket's thread, never inside this
// call and never after the socket is gone; the owner then ends the attempt (abort and release the
// socket) as on any connection error. Every other outcome reaches the owner through the socket's
// own signals. The encrypted form starts TLS once connected, checking the certificate against host.
void connectToHost(QAbstractSocket *socket, const QString &host, quint16 port, Failed failed);
void connectToHostEncrypted(QSslSocket *socket, const QString &host, quint16 port, Failed failed);

// Guards a socket that another object connects (the one inside a web socket) from now until it is
// destroyed; call it before the event loop runs the socket's connection.
void watch(QAbstractSocket *socket, Failed failed);
void watch(QAbstractSocket *socket, std::function<void(const QString &error)> failed);

} // namespace ConnectGuard
