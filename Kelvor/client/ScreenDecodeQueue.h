#pragma once

// The screen stream's decoding thread: access units go in, in order, from the main thread; the
// pictures go to the layer from this thread; what the owner must know comes back on the main
// thread. A decoder failure stops decoding until the owner flushes, as a display layer's decoder
// does, so the owner sees it on its next frame and asks the host for a keyframe. A picture over the
// decoder's bounds stops it too, and is reported at once: no keyframe can cure that stream.

#include "Kelvor/client/ScreenDecodeJobs.h"

#include <QByteArray>
#include <QSize>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QObject;
class ScreenLayer;

class ScreenDecodeQueue {
public:
    // Every callback runs on the main thread, through the event loop of `context`, which must
    // outlive this object.
    struct Callbacks {
        std::function<void(quint64 stream)> presented;   // a picture of this stream went to the layer
        std::function<void()> roomAgain;                 // the backlog fell below half the limit
        std::function<void(quint64 stream, QSize size)> oversized;   // a picture over the bounds
    };

    // The backlog the reader may build before it stops reading the connection and lets TCP push
    // back on the host: a few keyframes' worth, so falling behind costs memory and delay only so far.
    static constexpr qsizetype defaultBacklogLimit = 2 * 1024 * 1024;

    ScreenDecodeQueue(std::shared_ptr<ScreenLayer> layer, QObject *context, Callbacks callbacks,
                      qsizetype backlogLimit = defaultBacklogLimit);
    ~ScreenDecodeQueue();   // stops the thread; nothing is delivered afterwards
    ScreenDecodeQueue(const ScreenDecodeQueue &) = delete;
    ScreenDecodeQueue &operator=(const ScreenDecodeQueue &) = delete;

    // A new stream: a fresh decoder, the queue emptied, any failure forgotten; nothing of the
    // previous stream reaches the layer after this returns.
    void reset(quint64 stream);
    // New parameter sets (a configuration record), used from the next access unit on; a format still
    // waiting with no access unit after it gives way to this one. A running decoder takes them and
    // keeps its pictures; the first unit after them that gives no picture is a failure.
    void setFormat(const QByteArray &description);
    // One access unit, read off the connection at `arrival` on the media clock.
    void decode(const QByteArray &accessUnit, double arrival);
    // Drops the access units and formats still waiting (but the newest format, which the next units
    // need) and the decoder's reference pictures, and forgets the failure: decoding starts again at
    // the next access unit (a keyframe, in practice).
    void flush();
    // Runs `work` on the main thread once everything queued before it has been dealt with.
    void whenDone(std::function<void()> work);

    bool failed() const;
    // The size of the picture over the decoder's bounds that stopped this stream, if one did.
    std::optional<QSize> oversized() const;
    // Bytes of access units and formats waiting.
    qsizetype backlog() const;
    // Jobs waiting: formats, access units, resets, flushes and callbacks.
    std::size_t waiting() const;
    // Whether the backlog reached the limit; once it said so, roomAgain follows when half is gone.
    bool isBehind();

private:
    struct Worker;

    void dropped();
    void run();
    void post(std::function<void()> work);

    std::shared_ptr<ScreenLayer> m_layer;
    QObject *m_context;
    Callbacks m_callbacks;
    const qsizetype m_backlogLimit;
    std::unique_ptr<Worker> m_worker;   // the decoder; touched by the thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    ScreenDecodeJobs m_jobs;
    quint64 m_stream = 0;
    bool m_failed = false;
    std::optional<QSize> m_oversized;
    bool m_full = false;      // isBehind said so, and roomAgain has not followed yet
    bool m_stopping = false;
    std::thread m_thread;     // last: starts once everything above exists
};
