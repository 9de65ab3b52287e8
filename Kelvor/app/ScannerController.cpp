#include "Kelvor/app/ScannerController.h"

#include "Kelvor/app/CameraFrameSource.h"
#include "Kelvor/app/QRDecoder.h"

#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <mutex>

// What a frame's arrival touches. The camera may deliver frames on a thread of its own, so this
// outlives the controller for as long as a delivery holds it, and the reader is reached only under
// the lock, which stopping takes to let go of it.
struct ScannerController::Gate {
    std::atomic_bool busy{false};
    std::mutex mutex;
    QObject *reader = nullptr;   // guarded by mutex
    ScannerController *owner = nullptr;   // guarded by mutex

    void offer(const QVideoFrame &frame, const std::shared_ptr<Gate> &self)
    {
        if (!frame.isValid() || busy.exchange(true))
            return;   // one frame at a time; the others are dropped
        std::lock_guard lock(mutex);
        if (!reader) {
            busy = false;
            return;
        }
        QMetaObject::invokeMethod(reader, [self, frame] { self->read(frame); }, Qt::QueuedConnection);
    }

    // On the scanner's thread.
    void read(const QVideoFrame &frame)
    {
        const auto code = QRDecoder::firstCode(frame);
        busy = false;
        if (!code)
            return;
        std::lock_guard lock(mutex);
        if (owner)
            QMetaObject::invokeMethod(owner, [owner = owner, text = *code] { owner->deliver(text); },
                                      Qt::QueuedConnection);
    }
};

ScannerController::ScannerController(FrameSource *source, QObject *parent)
    : QObject(parent), m_source(source), m_sink(new QVideoSink(this)), m_gate(std::make_shared<Gate>())
{
    if (!m_source)
        m_source = new CameraFrameSource(this);
    m_thread.setObjectName(u"Kelvor.scanner"_qs);
}

ScannerController::~ScannerController()
{
    stopScanning();
}

void ScannerController::start()
{
    if (m_started || m_stopped)
        return;
    m_started = true;
    m_thread.start();
    m_reader = new QObject;
    m_reader->moveToThread(&m_thread);
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->reader = m_reader;
        m_gate->owner = this;
    }
    // Direct: the frame is handed on from whatever thread delivers it, without waiting for ours.
    connect(m_sink, &QVideoSink::videoFrameChanged, m_sink,
            [gate = m_gate](const QVideoFrame &frame) { gate->offer(frame, gate); }, Qt::DirectConnection);
    const QPointer<ScannerController> self(this);
    if (!m_source) {   // gone before the scanner started: nothing to show
        QMetaObject::invokeMethod(this, &ScannerController::denied, Qt::QueuedConnection);
        return;
    }
    m_source->onUnavailable = [self] {
        // Reported from the event loop, so a listener may remove the scanner in answer.
        if (self)
            QMetaObject::invokeMethod(self, &ScannerController::denied, Qt::QueuedConnection);
    };
    m_source->start(m_sink);
}

void ScannerController::stopScanning()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (!m_started)
        return;
    if (m_source) {
        m_source->onUnavailable = nullptr;
        m_source->stop();
    }
    disconnect(m_sink, &QVideoSink::videoFrameChanged, m_sink, nullptr);
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->reader = nullptr;
        m_gate->owner = nullptr;
    }
    m_thread.quit();
    m_thread.wait();
    delete m_reader;
    m_reader = nullptr;
}

void ScannerController::deliver(const QString &code)
{
    if (m_stopped || !onCode)
        return;
    onCode(code);   // last: the listener may delete this controller
}

void ScannerController::denied()
{
    if (m_stopped || m_denied)
        return;
    m_denied = true;
    if (m_source)
        m_source->stop();
    if (onDenied)
        onDenied();   // last: the listener may delete this controller
}
