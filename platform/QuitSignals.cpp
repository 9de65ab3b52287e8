#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler touches: written once before the handlers exist, then only read there.
int wakeFds[2] = {-1, -1};
// The first signal caught; a lock-free atomic is safe to use from a handler on any thread.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls here: the real work is the event loop's, woken through the pipe.
void handle(int signal)
{
    int expected = 0;
    if (!caught.compare_exchange_strong(expected, signal)) {
        // Asked again while on the way out: end now, as the signal itself would have.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);   // delivered as the handler returns
        return;
    }
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

namespace QuitSignals {

bool install(std::function<void(int)> onSignal)
{
    auto *app = QCoreApplication::instance();
    if (!app || wakeFds[0] >= 0)
        return false;
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    auto *notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [notifier, onSignal = std::move(onSignal)] {
        char byte = 0;
        while (::read(wakeFds[0], &byte, 1) == 1) {
        }
        notifier->setEnabled(false);   // one quit is enough
        if (onSignal)
            onSignal(caught.load());
        QCoreApplication::quit();
    });

    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}

const char *nameOf(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    }
    return "?";
}

} // namespace QuitSignals
