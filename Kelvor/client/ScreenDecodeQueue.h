#pragma once

// The screen stream's decoding thread: access units go in, in order, from the main thread; the
// pictures go to the layer from this thread; what the owner must know comes back on the main
// thread. A decoder failure stops decoding until the owner flushes, as a display layer's decoder
// does, so the owner sees it on its next frame and asks the host for a keyframe.

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

class QObject;
class ScreenLayer;

class ScreenDecodeQueue {
public:
    // Every callback runs on the main thread, through the event loop of `context`, which must
    // outlive this object.
    struct Callbacks {
        std::function<void(quint64 stream)> presented;   // a picture of this stream went to the layer
        std::function<void()> roomAgain;                 // the backlog fell below half the limit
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
    // New parameter sets (a configuration record), used from the next access unit on.
    void setFormat(const QByteArray &description);
    // One access unit, read off the connection at `arrival` on the media clock.
    void decode(const QByteArray &accessUnit, double arrival);
    // Drops the access units still waiting and the decoder's reference pictures, and forgets the
    // failure: decoding starts again at the next access unit (a keyframe, in practice).
    void flush();
    // Runs `work` on the main thread once everything queued before it has been dealt with.
    void whenDone(std::function<void()> work);

    bool failed() const;
    // Bytes of access units waiting.
    qsizetype backlog() const;
    // Whether the backlog reached the limit; once it said so, roomAgain follows when half is gone.
    bool isBehind();

private:
    struct Reset {};
    struct Format { QByteArray description; };
    struct Unit { QByteArray data; double arrival = 0; };
    struct Flush {};
    struct Done { std::function<void()> work; };
    using Job = std::variant<Reset, Format, Unit, Flush, Done>;
    struct Queued {
        Job job;
        quint64 epoch = 0;
    };
    struct Worker;

    void push(Job job);
    void dropUnits();
    void run();
    void post(std::function<void()> work);

    std::shared_ptr<ScreenLayer> m_layer;
    QObject *m_context;
    Callbacks m_callbacks;
    const qsizetype m_backlogLimit;
    std::unique_ptr<Worker> m_worker;   // the decoder; touched by the thread only

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Queued> m_jobs;
    quint64 m_epoch = 0;      // counts resets and flushes; work of an older epoch shows nothing
    quint64 m_stream = 0;
    bool m_failed = false;
    qsizetype m_backlog = 0;  // bytes of access units waiting
    bool m_full = false;      // isBehind said so, and roomAgain has not followed yet
    bool m_stopping = false;
    std::thread m_thread;     // last: starts once everything above exists
};
