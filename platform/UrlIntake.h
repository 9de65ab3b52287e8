#pragma once

// Opening "kelvor:" links. The desktop starts `kelvor URL` for a link; when an instance is already
// running, the new process hands the URL over a local socket in the user's own runtime folder and
// exits, and the running instance delivers it. Pairing links carry secrets: the socket is the
// user's alone, both ends check that the other runs as the same user, and no URL is ever logged.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

class UrlIntake : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxUrlBytes = 64 * 1024;

    explicit UrlIntake(QObject *parent = nullptr);
    ~UrlIntake() override;

    // Starts taking URLs from later instances. False when another live instance already takes
    // them (or the socket cannot be made); a socket left by a crashed instance is replaced.
    bool listen();
    bool isListening() const;

    // Each URL handed over, on the main thread.
    std::function<void(const QUrl &)> onOpenURL;

    // From a new process: hands the URL to the running instance and waits for it to take it.
    // True when it did; false when no instance runs (this process should then open it itself).
    static bool handOver(const QUrl &url, int timeoutMs = 3000);

    // The first "kelvor:" link among the command-line arguments (the program's name excluded).
    static std::optional<QUrl> linkInArguments(const QStringList &arguments);

    static QString socketPath();

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};
