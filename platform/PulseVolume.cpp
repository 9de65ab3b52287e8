#include "platform/PulseVolume.h"

#include <QMetaObject>
#include <QPointer>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// How long a process on its way out waits for the server to take its last requests.
constexpr pa_usec_t kFinishWait = 2 * PA_USEC_PER_SEC;

} // namespace

// What libpulse's thread works with. Its callbacks run there with the loop's lock held; they touch
// only this struct and hand results to the main thread as copies.
struct PulseVolume::Loop {
    PulseVolume *owner = nullptr;   // only ever posted to, never touched from the loop's thread
    QByteArray sink;                // as asked for: a name, or the default sink's alias
    bool followsDefault = false;
    QByteArray server;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    // Under the lock: the sink whose reports count (the default one resolved to its name), the
    // volume requests the server has not answered yet, and whether the wait for them is over.
    QByteArray followed;
    int pending = 0;
    bool waitOver = false;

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
        followed.clear();
        pending = 0;
    }

    void querySink()
    {
        if (followed.isEmpty())
            return;
        if (pa_operation *op = pa_context_get_sink_info_by_name(context, followed.constData(), &Loop::sinkInfo, this))
            pa_operation_unref(op);
    }

    // Which sink the server plays through now; its answer moves the following along.
    void queryServer()
    {
        if (pa_operation *op = pa_context_get_server_info(context, &Loop::serverInfo, this))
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
            if (self->followsDefault) {
                self->queryServer();
            } else {
                self->followed = self->sink;
                self->querySink();
            }
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->post([](PulseVolume &owner) { owner.lost(); });
            pa_threaded_mainloop_signal(self->loop, 0);   // nothing more will be answered
            break;
        default:
            break;
        }
    }

    static void subscription(pa_context *, pa_subscription_event_type_t type, uint32_t, void *data)
    {
        // Any change of a sink (its volume among them), or of the server (another default sink).
        auto *self = static_cast<Loop *>(data);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER && self->followsDefault)
            self->queryServer();
        else if (facility == PA_SUBSCRIPTION_EVENT_SINK)
            self->querySink();
    }

    static void serverInfo(pa_context *, const pa_server_info *info, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        if (!info || !info->default_sink_name || self->followed == info->default_sink_name)
            return;
        // From here on only this sink's reports count, so a late answer about the one before can
        // never pass for a move of this one.
        self->followed = info->default_sink_name;
        self->querySink();
    }

    static void sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        if (eol || !info || !info->name || self->followed != info->name || !pa_cvolume_valid(&info->volume))
            return;
        const QString name = QString::fromUtf8(info->name);
        const QByteArray channels(reinterpret_cast<const char *>(&info->volume), sizeof(pa_cvolume));
        self->post([name, channels](PulseVolume &owner) { owner.report(name, channels); });
    }

    static void changeDone(pa_context *, int, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        self->pending = std::max(0, self->pending - 1);
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    static void waitEnded(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        self->waitOver = true;
        pa_threaded_mainloop_signal(self->loop, 0);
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
        loop->followsDefault = m_sink == defaultSink;
        loop->server = m_server.toUtf8();
        loop->loop = pa_threaded_mainloop_new();
        if (!loop->loop || pa_threaded_mainloop_start(loop->loop) < 0) {
            if (loop->loop)
                pa_threaded_mainloop_free(loop->loop);
            m_lost = true;
            return;
        }
        m_loop = std::move(loop);
    }
    Loop::Lock lock(m_loop->loop);
    if (m_loop->contextUsable())
        return;
    // A server that went away is looked for again on the next open.
    m_loop->dropContext();
    m_lost = false;
    m_loop->context = pa_context_new(pa_threaded_mainloop_get_api(m_loop->loop), "Kelvor");
    if (!m_loop->context) {
        m_lost = true;
        return;
    }
    pa_context_set_state_callback(m_loop->context, &Loop::stateChanged, m_loop.get());
    // Never start a sound server of our own: without one there is simply nothing to capture.
    if (pa_context_connect(m_loop->context, m_loop->server.isEmpty() ? nullptr : m_loop->server.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0) {
        m_loop->dropContext();
        m_lost = true;
    }
}

void PulseVolume::setVolume(double volume)
{
    if (m_output && m_reported)
        if (const auto asked = request(*m_output, volume))
            m_volume = asked;
}

void PulseVolume::setVolumeOf(const QString &output, double volume)
{
    request(output, volume);
}

std::optional<double> PulseVolume::request(const QString &output, double volume)
{
    const QByteArray known = m_channels.value(output);
    if (!m_loop || known.size() != qsizetype(sizeof(pa_cvolume)) || !std::isfinite(volume))
        return std::nullopt;
    const double limit = double(PA_VOLUME_MAX) / PA_VOLUME_NORM;
    const auto target = pa_volume_t(std::lround(std::clamp(volume, 0.0, limit) * PA_VOLUME_NORM));
    pa_cvolume channels;
    std::memcpy(&channels, known.constData(), sizeof channels);
    // Scaling the loudest channel keeps the balance between them.
    pa_cvolume_scale(&channels, target);
    const QByteArray name = output.toUtf8();
    Loop::Lock lock(m_loop->loop);
    if (!m_loop->contextReady())
        return std::nullopt;
    pa_operation *op = pa_context_set_sink_volume_by_name(m_loop->context, name.constData(), &channels,
                                                          &Loop::changeDone, m_loop.get());
    if (!op)
        return std::nullopt;
    ++m_loop->pending;
    pa_operation_unref(op);
    return double(target) / PA_VOLUME_NORM;
}

void PulseVolume::finishChanges()
{
    if (!m_loop)
        return;
    Loop::Lock lock(m_loop->loop);
    if (!m_loop->contextReady() || m_loop->pending == 0)
        return;
    m_loop->waitOver = false;
    pa_time_event *limit = pa_context_rttime_new(m_loop->context, pa_rtclock_now() + kFinishWait, &Loop::waitEnded,
                                                 m_loop.get());
    if (!limit)
        return;
    while (m_loop->pending > 0 && !m_loop->waitOver && m_loop->contextReady())
        pa_threaded_mainloop_wait(m_loop->loop);
    pa_threaded_mainloop_get_api(m_loop->loop)->time_free(limit);
}

void PulseVolume::report(const QString &sink, const QByteArray &bytes)
{
    pa_cvolume channels;
    std::memcpy(&channels, bytes.constData(), sizeof channels);
    m_channels.insert(sink, bytes);
    const double volume = double(pa_cvolume_max(&channels)) / PA_VOLUME_NORM;
    // Sinks change for many reasons (streams, states); only a new volume, or another sink, is news.
    if (m_output == sink && m_reported == volume)
        return;
    m_output = sink;
    m_reported = volume;
    m_volume = volume;
    if (onVolume)
        onVolume(volume);
}

void PulseVolume::lost()
{
    m_lost = true;
    m_output.reset();
    m_volume.reset();
    m_reported.reset();
    m_channels.clear();
}
