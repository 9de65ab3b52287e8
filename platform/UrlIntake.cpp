#include "platform/UrlIntake.h"

#include "platform/AppGroup.h"
#include "platform/LocalSockets.h"

#include <QIODevice>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>

namespace {

// The running instance answers once it opened the URL, which may store a pairing in the secret
// service: a slow answer is waited for longer than the connection, since a process that gives up
// on it would open the link a second time.
constexpr int kAnswerWaitMs = 15000;

// The running instance's answer to each URL, once it opened it.
const QByteArray taken = QByteArrayLiteral("ok\n");
const QByteArray notKept = QByteArrayLiteral("not kept\n");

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
    auto *server = new QLocalServer(this);
    if (LocalSockets::listen(*server, socketPath()) != LocalSockets::Listen::listening) {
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
        if (!LocalSockets::peerIsUs(*socket)) {
            drop(socket);
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

// One URL per line, answered with "ok" once opened, or "not kept" when what it asked could not be
// stored.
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
        // The socket may go while the URL is opened: it is only written to while it is still here.
        const QPointer<QLocalSocket> guard(socket);
        const bool kept = !onOpenURL || onOpenURL(*url);
        if (!guard)
            return;
        socket->write(kept ? taken : notKept);
    }
    if (socket->bytesAvailable() > maxUrlBytes)   // no line end in sight: not one of ours
        drop(socket);
}

UrlIntake::HandOver UrlIntake::handOver(const QUrl &url, int timeoutMs)
{
    const QByteArray encoded = url.toEncoded();
    if (!isKelvorLink(url) || encoded.size() > maxUrlBytes)
        return HandOver::notTaken;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs) || !LocalSockets::peerIsUs(socket))
        return HandOver::notTaken;
    socket.write(encoded + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return HandOver::notTaken;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= notKept.size() && socket.waitForReadyRead(std::max(timeoutMs, kAnswerWaitMs)))
        reply += socket.readAll();
    if (reply.startsWith(taken))
        return HandOver::taken;
    return reply.startsWith(notKept) ? HandOver::notKept : HandOver::notTaken;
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
