/*
 * Sets up and checks local sockets for a single user. listen checks the folder, takes a lock file,
 * and only then probes the path and binds; holding the lock across both keeps another starter from
 * acting between the probe and the bind.
 */
#include "platform/LocalSockets.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LocalSockets {

bool peerIsUs(const QLocalSocket &socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == getuid();
}

bool folderIsPrivate(const QString &path)
{
    struct stat st{};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    // 077 covers the group and other bits, so 0700 passes and 0750 fails. lstat doesn't follow a
    // symlink, so one in the folder's place fails S_ISDIR.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

Listen listen(QLocalServer &server, const QString &path)
{
    if (!folderIsPrivate(QFileInfo(path).path()))
        return Listen::failed;
    QLockFile lock(path + u".lock"_qs);
    if (!lock.tryLock(2000))
        return Listen::failed;
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000))
            return Listen::taken;
        QLocalServer::removeServer(path);   // left behind by an instance that died
    }
    server.setSocketOptions(QLocalServer::UserAccessOption);
    return server.listen(path) ? Listen::listening : Listen::failed;
}

} // namespace LocalSockets
