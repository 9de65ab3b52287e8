/*
 * Accepts loopback connections and notes the path each request asks for, without replying. The
 * constructor listens on a port the system picks, url() builds addresses from that port, and the
 * two name builders put such addresses into markup. Entries arrive through signals, so the event
 * loop must run before they show up.
 */
#include "ResourceListener.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace test {

ResourceListener::ResourceListener() : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // The slot is taken at connection time, so the order is that of connecting even if a
            // later client sends its request first.
            const qsizetype index = m_paths.size();
            m_paths << QString();
            // A request line may come in pieces; nothing is consumed until its line end is there.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                // "GET /path HTTP/1.1": the path is what the markup named.
                if (!socket->canReadLine())
                    return;
                const QList<QByteArray> words = socket->readLine().trimmed().split(' ');
                m_paths[index] = QString::fromUtf8(words.value(1));
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

ResourceListener::~ResourceListener() = default;

bool ResourceListener::isListening() const
{
    return m_server->isListening();
}

QString ResourceListener::url(const QString &path) const
{
    return u"http://127.0.0.1:%1/%2"_qs.arg(m_server->serverPort()).arg(path);
}

QString hostileName(const ResourceListener &listener, const QString &tag)
{
    return u"<img src=\""_qs + listener.url(tag + u".png"_qs)
           + u"\"><font color=\"red\" size=\"7\">Sufragerie</font><br>rândul 2\n\u202Egpj.exe\u2066 <b>gras</b>"_qs;
}

QString shortHostileName(const ResourceListener &listener, const QString &tag)
{
    return u"<img src="_qs + listener.url(tag) + u"><font size=7>TV</font>"_qs;
}

} // namespace test
