#pragma once

// Where the QR scanner's pictures come from: the camera, or anything else that can fill a video
// sink (a test's still images). The scanner decodes whatever arrives in the sink.

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QVideoSink;

class FrameSource : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

    // Starts sending frames into the sink, which outlives the source's running. A source that
    // cannot run (no camera, access refused, the device failed) calls onUnavailable, on the main
    // thread, possibly from inside start.
    virtual void start(QVideoSink *sink) = 0;
    // Sends no more frames. Stopping a stopped source changes nothing.
    virtual void stop() = 0;

    std::function<void()> onUnavailable;
};
