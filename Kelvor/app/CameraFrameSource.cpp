#include "Kelvor/app/CameraFrameSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>

CameraFrameSource::CameraFrameSource(QObject *parent) : FrameSource(parent) {}

CameraFrameSource::~CameraFrameSource()
{
    stop();
}

void CameraFrameSource::start(QVideoSink *sink)
{
    if (m_camera)
        return;
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        fail();
        return;
    }
    m_camera = new QCamera(device, this);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error) {
        if (error != QCamera::NoError)
            fail();
    });
    m_session = new QMediaCaptureSession(this);
    m_session->setCamera(m_camera);
    m_session->setVideoSink(sink);
    m_camera->start();
}

void CameraFrameSource::stop()
{
    if (!m_camera)
        return;
    m_camera->stop();
    m_session->setVideoSink(nullptr);
    // The camera may be stopping from inside its own error signal.
    m_session->deleteLater();
    m_camera->deleteLater();
    m_session = nullptr;
    m_camera = nullptr;
}

void CameraFrameSource::fail()
{
    stop();
    if (onUnavailable)
        onUnavailable();
}
