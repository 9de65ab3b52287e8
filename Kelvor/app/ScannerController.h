#pragma once

// Runs a frame source (the camera unless given another) into a video sink and reads QR codes in
// what arrives, on a thread of its own ("Kelvor.scanner"). Every code seen is reported through
// onCode, again for as long as it stays in view; a source that cannot run is reported once
// through onDenied. Both callbacks run on the main thread, never from inside start.
// Frames that arrive while one is being read are dropped, so a slow reader never falls behind the
// camera. Once stopped, the controller never starts again.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

class FrameSource;
class QVideoSink;

class ScannerController : public QObject {
    Q_OBJECT
public:
    // The source is used and stopped but not owned; without one the camera is used.
    explicit ScannerController(FrameSource *source = nullptr, QObject *parent = nullptr);
    ~ScannerController() override;   // stops

    std::function<void(const QString &)> onCode;
    std::function<void()> onDenied;

    // Starts the source and the reading. Does nothing after the first call.
    void start();
    // Stops the source and the reading; no callback runs after this.
    void stopScanning();

    // The sink the frames arrive in; the preview shows them from here.
    QVideoSink *sink() const { return m_sink; }
    bool isRunning() const { return m_started && !m_stopped; }

private:
    struct Gate;

    void deliver(const QString &code);
    void denied();

    QPointer<FrameSource> m_source;
    QVideoSink *m_sink = nullptr;
    QThread m_thread;
    QObject *m_reader = nullptr;     // lives on m_thread
    std::shared_ptr<Gate> m_gate;    // shared with the thread that delivers frames
    bool m_started = false;
    bool m_stopped = false;
    bool m_denied = false;
};
