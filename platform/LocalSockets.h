#pragma once

// What every user-only local socket of Kelvor needs: it lives in a folder only the user can enter,
// one live instance listens at a path (a socket left behind by a dead one is replaced), and each
// end checks that the other runs as the same user before it trusts a byte.

#include <QString>

class QLocalServer;
class QLocalSocket;

namespace LocalSockets {

// The other end of a connected local socket runs as this user.
bool peerIsUs(const QLocalSocket &socket);

// The folder is ours and closed to everyone else, or someone else could put a socket there.
bool folderIsPrivate(const QString &path);

enum class Listen { listening, taken, failed };

// Makes the server listen at the path, user-only: taken when another live instance answers there,
// failed when the folder is not private or the socket cannot be made. Two processes starting
// together never both listen.
Listen listen(QLocalServer &server, const QString &path);

} // namespace LocalSockets
