#pragma once

// One TCP connection per attempt. Qt 6.4 learns how a non-blocking connect ended by calling
// connect() on the socket again; when a reset landed first (a port that accepts and resets at
// once), that call fails with ECONNRESET, which Qt reads as "still connecting", and its next call
// opens a fresh connection on the same socket: tens of thousands of connections a second until
// some time-out. A guarded socket looks first: once its connection is reset or refused while Qt
// still calls it connecting, Qt is not let near it again and the owner hears of the failure.

#include <QString>

#include <functional>

class QAbstractSocket;

namespace ConnectGuard {

// Watches the socket (a QTcpSocket or QSslSocket, or the one inside a web socket) from now until it
// is destroyed; call it before the event loop runs the socket's connection. `failed` runs once, on
// the socket's thread, never inside this call and never after the socket is gone, with the
// system's description of the failure; the owner then ends the attempt (abort and release the
// socket) as on any connection error. A socket that connects is left to Qt.
void watch(QAbstractSocket *socket, std::function<void(const QString &error)> failed);

} // namespace ConnectGuard
