#include "platform/PulseVolume.h"

#include <QMetaObject>
#include <QPointer>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// What libpulse's thread works with. Its callbacks run there with the loop's lock held; they touch
// only this struct and hand results to the main thread as copies.
struct PulseVolume::Loop {
    PulseVolume *owner = nullptr;   // only ever posted to, never touched from the loop's thread
    QByteArray sink;
    QByteArray server;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;

    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop *loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    // Called with the lock held.
    bool contextUsable() const
    {
        if (!context)
            return false;
        const pa_context_state_t state = pa_context_get_state(context);
        return state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED;
    }
    bool contextReady() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    void dropContext()
    {
        if (!context)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    void querySink()
    {
        if (pa_operation *op = pa_context_get_sink_info_by_name(context, sink.constData(), &Loop::sinkInfo, this))
            pa_operation_unref(op);
    }

    void post(std::function<void(PulseVolume &)> work)
    {
        QMetaObject::invokeMethod(
            owner, [target = QPointer<PulseVolume>(owner), work = std::move(work)] {
                if (target)
                    work(*target);
            },
            Qt::QueuedConnection);
    }

    static void stateChanged(pa_context *context, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(context, &Loop::subscription, self);
            if (pa_operation *op = pa_context_subscribe(
                    context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                    nullptr))
                pa_operation_unref(op);
            self->querySink();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->post([](PulseVolume &owner) { owner.lost(); });
            break;
        default:
            break;
        }
    }

    static void subscription(pa_context *, pa_subscription_event_type_t type, uint32_t, void *data)
    {
        // Any change of a sink (its volume among them) or of the server (another default sink).
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<Loop *>(data)->querySink();
    }

    static void sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data)
    {
        if (eol || !info || !pa_cvolume_valid(&info->volume))
            return;
        const QByteArray channels(reinterpret_cast<const char *>(&info->volume), sizeof(pa_cvolume));
        static_cast<Loop *>(data)->post([channels](PulseVolume &owner) { owner.report(channels); });
    }
};

PulseVolume::PulseVolume(QString sink, QString server, QObject *parent)
    : QObject(parent), m_sink(std::move(sink)), m_server(std::move(server))
{
}

PulseVolume::~PulseVolume()
{
    if (!m_loop)
        return;
    {
        Loop::Lock lock(m_loop->loop);
        m_loop->dropContext();
    }
    // Joins libpulse's thread: nothing is posted to this object after this line.
    pa_threaded_mainloop_stop(m_loop->loop);
    pa_threaded_mainloop_free(m_loop->loop);
}

void PulseVolume::open()
{
    if (!m_loop) {
        auto loop = std::make_unique<Loop>();
        loop->owner = this;
        loop->sink = m_sink.toUtf8();
        loop->server = m_server.toUtf8();
        loop->loop = pa_threaded_mainloop_new();
        if (!loop->loop || pa_threaded_mainloop_start(loop->loop) < 0) {
            if (loop->loop)
                pa_threaded_mainloop_free(loop->loop);
            return;
        }
        m_loop = std::move(loop);
    }
    Loop::Lock lock(m_loop->loop);
    if (m_loop->contextUsable())
        return;
    // A server that went away is looked for again on the next open.
    m_loop->dropContext();
    m_loop->context = pa_context_new(pa_threaded_mainloop_get_api(m_loop->loop), "Kelvor");
    if (!m_loop->context)
        return;
    pa_context_set_state_callback(m_loop->context, &Loop::stateChanged, m_loop.get());
    // Never start a sound server of our own: without one there is simply nothing to capture.
    if (pa_context_connect(m_loop->context, m_loop->server.isEmpty() ? nullptr : m_loop->server.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0)
        m_loop->dropContext();
}

void PulseVolume::setVolume(double volume)
{
    if (!m_loop || !m_reported || m_channels.size() != qsizetype(sizeof(pa_cvolume)) || !std::isfinite(volume))
        return;
    const double limit = double(PA_VOLUME_MAX) / PA_VOLUME_NORM;
    const auto target = pa_volume_t(std::lround(std::clamp(volume, 0.0, limit) * PA_VOLUME_NORM));
    pa_cvolume channels;
    std::memcpy(&channels, m_channels.constData(), sizeof channels);
    // Scaling the loudest channel keeps the balance between them.
    pa_cvolume_scale(&channels, target);
    Loop::Lock lock(m_loop->loop);
    if (!m_loop->contextReady())
        return;
    if (pa_operation *op =
            pa_context_set_sink_volume_by_name(m_loop->context, m_loop->sink.constData(), &channels, nullptr, nullptr))
        pa_operation_unref(op);
    m_volume = double(target) / PA_VOLUME_NORM;
}

void PulseVolume::report(const QByteArray &bytes)
{
    pa_cvolume channels;
    std::memcpy(&channels, bytes.constData(), sizeof channels);
    m_channels = bytes;
    const double volume = double(pa_cvolume_max(&channels)) / PA_VOLUME_NORM;
    // Sinks change for many reasons (streams, states); only a new volume is news.
    if (m_reported == volume)
        return;
    m_reported = volume;
    m_volume = volume;
    if (onVolume)
        onVolume(volume);
}

void PulseVolume::lost()
{
    m_volume.reset();
    m_reported.reset();
    m_channels.clear();
}
