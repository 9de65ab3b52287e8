#include "platform/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

// avahi declares these two types and leaves their definition to the poll's implementer.
struct AvahiWatch {
    AvahiQtPoll::State *owner = nullptr;
    int fd = -1;
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    AvahiWatchEvent happened = AvahiWatchEvent(0); // only meaningful inside the callback
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *read = nullptr;
    QSocketNotifier *write = nullptr;
};

struct AvahiTimeout {
    AvahiQtPoll::State *owner = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
    QTimer *timer = nullptr;
};

struct AvahiQtPoll::State {
    AvahiPoll api{};
    std::unordered_set<AvahiWatch *> watches;
    std::unordered_set<AvahiTimeout *> timeouts;
};

namespace {

// avahi may free a watch or a time-out from inside its own callback, that is inside the Qt
// signal that runs it: the Qt object is only switched off there and deleted on a later turn.
void retire(QObject *object)
{
    if (object)
        object->deleteLater();
}

void dispatch(AvahiWatch *w)
{
    // Qt reports a hang-up or an error as readability; ask the descriptor what really happened.
    pollfd pfd{w->fd, short(w->wanted | POLLERR | POLLHUP), 0};
    if (::poll(&pfd, 1, 0) <= 0 || pfd.revents == 0)
        return;
    w->happened = AvahiWatchEvent(pfd.revents & (POLLIN | POLLOUT | POLLERR | POLLHUP));
    const AvahiWatchCallback callback = w->callback;
    void *userdata = w->userdata;
    const int fd = w->fd;
    callback(w, fd, w->happened, userdata);
    // The callback may have freed w: do not touch it any more.
}

void applyEvents(AvahiWatch *w)
{
    // Qt wakes any enabled notifier of a descriptor on a hang-up or an error. A read notifier
    // enabled without a wish to read would fire again and again on pending input, so it serves
    // errors alone only when nothing else is watched.
    const bool in = w->wanted & AVAHI_WATCH_IN, out = w->wanted & AVAHI_WATCH_OUT;
    w->read->setEnabled(in || (!out && (w->wanted & (AVAHI_WATCH_ERR | AVAHI_WATCH_HUP))));
    w->write->setEnabled(out);
}

AvahiWatch *watchNew(const AvahiPoll *api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    auto *state = static_cast<AvahiQtPoll::State *>(api->userdata);
    auto *w = new AvahiWatch;
    w->owner = state;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    w->read = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->write = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->read, &QSocketNotifier::activated, w->read, [w] { dispatch(w); });
    QObject::connect(w->write, &QSocketNotifier::activated, w->write, [w] { dispatch(w); });
    applyEvents(w);
    state->watches.insert(w);
    return w;
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent event)
{
    w->wanted = event;
    applyEvents(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *w)
{
    return w->happened;
}

void watchFree(AvahiWatch *w)
{
    w->read->setEnabled(false);
    w->write->setEnabled(false);
    retire(w->read);
    retire(w->write);
    w->owner->watches.erase(w);
    delete w;
}

void arm(AvahiTimeout *t, const timeval *tv)
{
    if (!tv) {
        t->timer->stop();
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    const double ms = double(tv->tv_sec - now.tv_sec) * 1000.0 + double(tv->tv_usec - now.tv_usec) / 1000.0;
    // Round up, so the timer never fires before the moment avahi asked for; clamp before the
    // conversion so a far or past moment cannot overflow the int.
    const double clamped = std::clamp(std::ceil(ms), 0.0, double(std::numeric_limits<int>::max()));
    t->timer->start(std::chrono::milliseconds(qint64(clamped)));
}

AvahiTimeout *timeoutNew(const AvahiPoll *api, const timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *state = static_cast<AvahiQtPoll::State *>(api->userdata);
    auto *t = new AvahiTimeout;
    t->owner = state;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    t->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] {
        const AvahiTimeoutCallback callback = t->callback;
        callback(t, t->userdata);
        // The callback may have freed t.
    });
    arm(t, tv);
    state->timeouts.insert(t);
    return t;
}

void timeoutUpdate(AvahiTimeout *t, const timeval *tv)
{
    arm(t, tv);
}

void timeoutFree(AvahiTimeout *t)
{
    t->timer->stop();
    retire(t->timer);
    t->owner->timeouts.erase(t);
    delete t;
}

} // namespace

AvahiQtPoll::AvahiQtPoll() : m_state(std::make_unique<State>())
{
    m_state->api.userdata = m_state.get();
    m_state->api.watch_new = watchNew;
    m_state->api.watch_update = watchUpdate;
    m_state->api.watch_get_events = watchGetEvents;
    m_state->api.watch_free = watchFree;
    m_state->api.timeout_new = timeoutNew;
    m_state->api.timeout_update = timeoutUpdate;
    m_state->api.timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll()
{
    while (!m_state->watches.empty())
        watchFree(*m_state->watches.begin());
    while (!m_state->timeouts.empty())
        timeoutFree(*m_state->timeouts.begin());
}

const AvahiPoll *AvahiQtPoll::get() const
{
    return &m_state->api;
}
