#include "platform/UrlIntake.h"

#include "platform/AppGroup.h"

#include <QFileInfo>
#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray taken = QByteArrayLiteral("ok\n");

// The other end of a connected local socket runs as this user.
bool peerIsUs(const QLocalSocket *socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == getuid();
}

// The folder must be ours and closed to everyone else, or someone else could put a socket there.
bool folderIsPrivate(const QString &path)
{
    struct stat st{};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

void drop(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

UrlIntake::UrlIntake(QObject *parent) : QObject(parent) {}

UrlIntake::~UrlIntake() = default;

QString UrlIntake::socketPath()
{
    return AppGroup::runtimePath() + u"/links"_qs;
}

bool UrlIntake::isListening() const
{
    return m_server && m_server->isListening();
}

bool UrlIntake::listen()
{
    if (isListening())
        return true;
    const QString path = socketPath();
    if (!folderIsPrivate(QFileInfo(path).path()))
        return false;
    // Two instances starting together must not both decide they are the first.
    QLockFile lock(path + u".lock"_qs);
    if (!lock.tryLock(2000))
        return false;
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000))
            return false;   // another instance answers there and takes the links
        QLocalServer::removeServer(path);   // left behind by an instance that died
    }
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &UrlIntake::accept);
    return true;
}

void UrlIntake::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsUs(socket)) {
            drop(socket);
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

// One URL per line, answered with "ok" once delivered.
void UrlIntake::read(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(maxUrlBytes + 2);
        // A line cut at the limit would pass its first part off as a whole link.
        const auto url = line.endsWith('\n') ? linkFromText(line) : std::nullopt;
        if (!url) {
            drop(socket);
            return;
        }
        socket->write(taken);
        if (onOpenURL)
            onOpenURL(*url);
    }
    if (socket->bytesAvailable() > maxUrlBytes)   // no line end in sight: not one of ours
        drop(socket);
}

bool UrlIntake::handOver(const QUrl &url, int timeoutMs)
{
    const QByteArray encoded = url.toEncoded();
    if (!isKelvorLink(url) || encoded.size() > maxUrlBytes)
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs) || !peerIsUs(&socket))
        return false;
    socket.write(encoded + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray reply;
    while (reply.size() < taken.size() && socket.waitForReadyRead(timeoutMs))
        reply += socket.readAll();
    return reply.startsWith(taken);
}

bool UrlIntake::isKelvorLink(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(u"kelvor"_qs, Qt::CaseInsensitive) == 0;
}

std::optional<QUrl> UrlIntake::linkFromText(QByteArrayView text)
{
    const QByteArrayView trimmed = text.trimmed();
    if (trimmed.size() > maxUrlBytes)
        return std::nullopt;
    QUrl url = QUrl::fromEncoded(trimmed.toByteArray(), QUrl::StrictMode);
    if (!isKelvorLink(url))
        return std::nullopt;
    return url;
}

std::optional<QUrl> UrlIntake::readLink(QIODevice &device)
{
    // Room for the longest link, its line end and a carriage return; a longer line is no link.
    const QByteArray line = device.readLine(maxUrlBytes + 3);
    if (line.size() > maxUrlBytes + 1 && !line.endsWith('\n'))
        return std::nullopt;
    return linkFromText(line);
}

std::optional<QUrl> UrlIntake::linkInArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments[i], QUrl::StrictMode);
        if (isKelvorLink(url))
            return url;
    }
    return std::nullopt;
}
