#pragma once

// Opening "kelvor:" links handed between processes. A desktop hands a link over the session bus
// (AppActivation); `kelvor --open-url -` reads one from its standard input; an older launcher
// starts `kelvor URL`. When an instance is already running, such a new process hands the URL over a
// local socket in the user's own runtime folder and exits, and the running instance delivers it.
// Pairing links carry secrets: the socket is the user's alone, both ends check that the other runs
// as the same user, and no URL is ever logged.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QIODevice;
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

    // Each URL handed over, on the main thread; it says whether what the URL asked for was kept
    // (false: a pairing that could not be stored), which the process that handed it over is told.
    std::function<bool(const QUrl &)> onOpenURL;

    enum class HandOver {
        notTaken,   // no instance runs (or it did not answer): this process should open it itself
        taken,      // the running instance opened it
        notKept,    // the running instance opened it, and what it asked could not be stored
    };
    // From a new process: hands the URL to the running instance and waits for it to open it.
    static HandOver handOver(const QUrl &url, int timeoutMs = 3000);

    // The first "kelvor:" link among the command-line arguments (the program's name excluded).
    static std::optional<QUrl> linkInArguments(const QStringList &arguments);

    // A valid URL of the "kelvor" scheme (any letter case).
    static bool isKelvorLink(const QUrl &url);
    // The text, without surrounding white space, as a "kelvor:" link; none for anything else or
    // for more than maxUrlBytes.
    static std::optional<QUrl> linkFromText(QByteArrayView text);
    // One line (or everything up to the end) read from the device, as a "kelvor:" link.
    static std::optional<QUrl> readLink(QIODevice &device);

    static QString socketPath();

private:
    void accept();
    void read(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};
