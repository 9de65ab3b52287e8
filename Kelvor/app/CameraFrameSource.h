#pragma once

// The default camera as the scanner's frame source (Qt Multimedia). There is no permission prompt
// on Linux: access is the camera device's own, and a missing or refused device ends in
// onUnavailable.

#include "Kelvor/app/FrameSource.h"

class QCamera;
class QMediaCaptureSession;

class CameraFrameSource : public FrameSource {
    Q_OBJECT
public:
    explicit CameraFrameSource(QObject *parent = nullptr);
    ~CameraFrameSource() override;

    void start(QVideoSink *sink) override;
    void stop() override;

private:
    void fail();

    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
};
