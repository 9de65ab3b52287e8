#pragma once

// An HTTP listener on loopback that no view should ever reach: names from outside point their
// markup at it, and it writes down every request that arrives (answering none), so a test sees
// whether anything tried to fetch what a name asked for.

#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;

namespace test {

class ResourceListener : public QObject {
public:
    ResourceListener();
    ~ResourceListener() override;

    bool isListening() const;
    // http://127.0.0.1:<port>/<path>
    QString url(const QString &path) const;
    // The paths of the requests that arrived, in order; a connection that sent nothing is "".
    QStringList paths() const { return m_paths; }

private:
    QTcpServer *m_server;
    QStringList m_paths;
};

// A name as a hostile neighbour would choose it: an image pointing at the listener, a font tag that
// restyles, a line break and bidirectional controls around a plain word.
QString hostileName(const ResourceListener &listener, const QString &tag);
// One that fits a DNS-SD service name (63 bytes): the image and the font tag only.
QString shortHostileName(const ResourceListener &listener, const QString &tag);

} // namespace test
