#include "platform/PulseVolume.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <pulse/volume.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>

namespace {

// How long a process on its way out waits for the server to take its last requests.
constexpr pa_usec_t kFinishWait = 2 * PA_USEC_PER_SEC;

// A fraction of the normal level as libpulse's volume, from silence to the loudest it takes.
pa_volume_t pulseVolume(double volume)
{
    const double limit = double(PA_VOLUME_MAX) / PA_VOLUME_NORM;
    return pa_volume_t(std::lround(std::clamp(volume, 0.0, limit) * PA_VOLUME_NORM));
}

// Channels as libpulse takes them; none for no channels, more than it knows, or one that is no
// number.
std::optional<pa_cvolume> pulseChannels(const OutputVolume::Channels &channels)
{
    if (channels.isEmpty() || channels.size() > PA_CHANNELS_MAX)
        return std::nullopt;
    pa_cvolume volume {};
    volume.channels = uint8_t(channels.size());
    for (qsizetype i = 0; i < channels.size(); ++i) {
        if (!std::isfinite(channels[i]))
            return std::nullopt;
        volume.values[i] = pulseVolume(channels[i]);
    }
    return volume;
}

OutputVolume::Channels channelsOf(const pa_cvolume &volume)
{
    OutputVolume::Channels channels;
    for (uint8_t i = 0; i < volume.channels; ++i)
        channels << double(volume.values[i]) / PA_VOLUME_NORM;
    return channels;
}

} // namespace

// What libpulse's thread works with. Its callbacks run there with the loop's lock held; they touch
// only this struct and hand results to the main thread as copies. Another thread ending the
// process may take the lock too (giveBackAtOnce).
struct PulseVolume::Loop {
    PulseVolume *owner = nullptr;   // only ever posted to, never touched from the loop's thread
    QByteArray sink;                // as asked for: a name, or the default sink's alias
    bool followsDefault = false;
    QByteArray server;
    pa_threaded_mainloop *loop = nullptr;
    std::atomic<bool> running{false};   // its thread started
    pa_context *context = nullptr;
    // Under the lock. Written on the main thread only, so read there without it: bumped with each
    // connection, so what an earlier one posted is dropped.
    quint64 connection = 0;
    // The sink whose reports count (the default one resolved to its name).
    QByteArray followed;
    // The sinks there now: their names by index, and each one's channel volumes as last told.
    QHash<uint32_t, QByteArray> names;
    QHash<QByteArray, pa_cvolume> channels;
    // What giveBackAtOnce gives back; once it ran, nothing else is asked.
    QMap<QByteArray, pa_cvolume> owed;
    bool ending = false;
    // The volume requests the server has not answered yet, oldest first (it answers them in the
    // order they were sent); the last one asked of each sink; the sinks that took the last one asked
    // of them, since giveBackAtOnce began; and whether the wait for them is over.
    struct Change {
        QByteArray sink;
        quint64 serial = 0;
        pa_cvolume volume {};
    };
    std::deque<Change> changes;
    QHash<QByteArray, quint64> lastAsked;
    quint64 serial = 0;
    QStringList took;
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

    // Called with the lock held, as is everything below.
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
        names.clear();
        channels.clear();
        changes.clear();
        lastAsked.clear();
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

    // Asks the sink to take the channels; false when the sink is not there. A sink that has other
    // channels now than the ones asked for (plugged back in another way) takes the loudest on each.
    bool change(const QByteArray &name, pa_cvolume volume)
    {
        const auto known = channels.constFind(name);
        if (known == channels.constEnd())
            return false;
        if (volume.channels != known->channels)
            pa_cvolume_set(&volume, known->channels, pa_cvolume_max(&volume));
        pa_operation *op = pa_context_set_sink_volume_by_name(context, name.constData(), &volume, &Loop::changeDone, this);
        if (!op)
            return false;
        changes.push_back({name, ++serial, volume});
        lastAsked.insert(name, serial);
        pa_operation_unref(op);
        return true;
    }

    void waitForChanges()
    {
        if (!contextReady() || changes.empty())
            return;
        waitOver = false;
        pa_time_event *limit = pa_context_rttime_new(context, pa_rtclock_now() + kFinishWait, &Loop::waitEnded, this);
        if (!limit)
            return;
        while (!changes.empty() && !waitOver && contextReady())
            pa_threaded_mainloop_wait(loop);
        pa_threaded_mainloop_get_api(loop)->time_free(limit);
    }

    void post(std::function<void(PulseVolume &)> work)
    {
        QMetaObject::invokeMethod(
            owner, [target = QPointer<PulseVolume>(owner), work = std::move(work), from = connection] {
                if (target && target->m_loop->connection == from)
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
            if (!self->followsDefault)
                self->followed = self->sink;
            // Every sink there, each an appearance (the one followed reports its volume too).
            if (pa_operation *op = pa_context_get_sink_info_list(context, &Loop::sinkInfo, self))
                pa_operation_unref(op);
            if (self->followsDefault)
                self->queryServer();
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

    static void subscription(pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *data)
    {
        // Any change of a sink (its volume among them, its coming and going), or of the server
        // (another default sink).
        auto *self = static_cast<Loop *>(data);
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER && self->followsDefault) {
            self->queryServer();
        } else if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
            if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
                const QByteArray name = self->names.take(index);
                if (name.isEmpty())
                    return;
                self->channels.remove(name);
                self->lastAsked.remove(name);
                self->post([sink = QString::fromUtf8(name)](PulseVolume &owner) { owner.gone(sink); });
            } else if (pa_operation *op = pa_context_get_sink_info_by_index(context, index, &Loop::sinkInfo, self)) {
                pa_operation_unref(op);
            }
        }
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
        if (eol || !info || !info->name || !pa_cvolume_valid(&info->volume))
            return;
        const QByteArray name(info->name);
        const bool fresh = self->names.value(info->index) != name;
        self->names.insert(info->index, name);
        self->channels.insert(name, info->volume);
        const bool followed = self->followed == name;
        self->post([sink = QString::fromUtf8(name), channels = ::channelsOf(info->volume), fresh,
                    followed](PulseVolume &owner) {
            owner.m_channels.insert(sink, channels);
            if (fresh && owner.onAppeared)
                owner.onAppeared(sink);
            if (followed)
                owner.report(sink, channels);
        });
    }

    static void changeDone(pa_context *, int success, void *data)
    {
        auto *self = static_cast<Loop *>(data);
        if (self->changes.empty())
            return;
        const Change change = self->changes.front();
        self->changes.pop_front();
        // Taken, and nothing asked of the sink since: what it holds now is what was asked, whatever
        // an answer sent before this one said.
        if (success && self->lastAsked.value(change.sink) == change.serial && self->channels.contains(change.sink)) {
            self->channels.insert(change.sink, change.volume);
            if (self->ending)
                self->took << QString::fromUtf8(change.sink);
            self->post([sink = QString::fromUtf8(change.sink), channels = ::channelsOf(change.volume)](
                           PulseVolume &owner) { owner.applied(sink, channels); });
        }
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
    : QObject(parent), m_sink(std::move(sink)), m_server(std::move(server)), m_loop(std::make_unique<Loop>())
{
    m_loop->owner = this;
    m_loop->sink = m_sink.toUtf8();
    m_loop->followsDefault = m_sink == defaultSink;
    m_loop->server = m_server.toUtf8();
    m_loop->loop = pa_threaded_mainloop_new();   // its thread starts with the first open()
}

PulseVolume::~PulseVolume()
{
    if (!m_loop->loop)
        return;
    {
        Loop::Lock lock(m_loop->loop);
        m_loop->dropContext();
    }
    // Joins libpulse's thread: nothing is posted to this object after this line.
    if (m_loop->running)
        pa_threaded_mainloop_stop(m_loop->loop);
    pa_threaded_mainloop_free(m_loop->loop);
}

void PulseVolume::open()
{
    const auto failed = [this] {
        m_lost = true;
        m_loop->post([](PulseVolume &owner) { owner.lost(); });
    };
    if (!m_loop->running) {
        if (!m_loop->loop || pa_threaded_mainloop_start(m_loop->loop) < 0)
            return failed();
        m_loop->running = true;
    }
    Loop::Lock lock(m_loop->loop);
    if (m_loop->contextUsable())
        return;
    // A server that went away is looked for again with a connection of its own.
    m_loop->dropContext();
    ++m_loop->connection;
    m_lost = false;
    m_output.reset();
    m_volume.reset();
    m_channels.clear();
    m_loop->context = pa_context_new(pa_threaded_mainloop_get_api(m_loop->loop), "Kelvor");
    if (!m_loop->context)
        return failed();
    pa_context_set_state_callback(m_loop->context, &Loop::stateChanged, m_loop.get());
    // Never start a sound server of our own: without one there is simply nothing to capture.
    if (pa_context_connect(m_loop->context, m_loop->server.isEmpty() ? nullptr : m_loop->server.constData(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr)
        < 0) {
        m_loop->dropContext();
        failed();
    }
}

std::optional<OutputVolume::Channels> PulseVolume::channelsOf(const QString &output) const
{
    const auto known = m_channels.constFind(output);
    if (known == m_channels.constEnd())
        return std::nullopt;
    return *known;
}

OutputVolume::Channels PulseVolume::rounded(const Channels &channels) const
{
    const auto volume = pulseChannels(channels);
    return volume ? ::channelsOf(*volume) : Channels();
}

bool PulseVolume::setChannelsOf(const QString &output, const Channels &channels)
{
    const auto volume = pulseChannels(channels);
    if (!m_loop->running || !volume)
        return false;
    Loop::Lock lock(m_loop->loop);
    return m_loop->contextReady() && !m_loop->ending && m_loop->change(output.toUtf8(), *volume);
}

void PulseVolume::finishChanges()
{
    if (!m_loop->running)
        return;
    {
        Loop::Lock lock(m_loop->loop);
        m_loop->waitForChanges();
    }
    // What the server told meanwhile is delivered now: the event loop may not run again.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void PulseVolume::keepOwed(const QMap<QString, Channels> &owed)
{
    if (!m_loop->loop)
        return;
    QMap<QByteArray, pa_cvolume> names;
    for (auto it = owed.cbegin(); it != owed.cend(); ++it)
        if (const auto volume = pulseChannels(it.value()))
            names.insert(it.key().toUtf8(), *volume);
    Loop::Lock lock(m_loop->loop);
    m_loop->owed = std::move(names);
}

QStringList PulseVolume::giveBackAtOnce()
{
    if (!m_loop->running)
        return {};
    Loop::Lock lock(m_loop->loop);
    m_loop->ending = true;
    if (!m_loop->contextReady())
        return {};
    m_loop->took.clear();
    for (auto it = m_loop->owed.cbegin(); it != m_loop->owed.cend(); ++it)
        m_loop->change(it.key(), it.value());
    m_loop->waitForChanges();
    return m_loop->took;
}

void PulseVolume::report(const QString &sink, const Channels &channels)
{
    // Sinks change for many reasons (streams, states); only a new volume, or another sink, is news.
    const double volume = channels.isEmpty() ? 0 : *std::max_element(channels.cbegin(), channels.cend());
    if (m_output == sink && m_volume == volume)
        return;
    m_output = sink;
    m_volume = volume;
    if (onVolume)
        onVolume(volume);
}

void PulseVolume::applied(const QString &sink, const Channels &channels)
{
    m_channels.insert(sink, channels);
    // Confirmed is as good as reported: a report about the sink followed that was sent before
    // the server took the change can no longer come.
    if (m_output == sink)
        report(sink, channels);
    if (onApplied)
        onApplied(sink);
}

void PulseVolume::gone(const QString &sink)
{
    m_channels.remove(sink);
    if (m_output == sink) {
        m_output.reset();
        m_volume.reset();
    }
    if (onGone)
        onGone(sink);
}

void PulseVolume::lost()
{
    m_lost = true;
    m_output.reset();
    m_volume.reset();
    m_channels.clear();
    if (onLost)
        onLost();
}
