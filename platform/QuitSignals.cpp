#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// The most the last words may take before the process ends regardless.
constexpr unsigned kLastWordsSeconds = 3;

// What the handler touches: written once before the handlers exist, then only read there. The
// first pipe wakes the event loop, the second the thread of the last words.
int wakeFds[2] = {-1, -1};
int endFds[2] = {-1, -1};
// The first signal caught, and the further one that ends the process; lock-free atomics are safe
// to use from a handler on any thread.
std::atomic<int> caught{0};
std::atomic<int> ending{0};
static_assert(std::atomic<int>::is_always_lock_free);

std::mutex lastWordsLock;
std::function<void()> lastWords;

// Only async-signal-safe calls here: the real work is the event loop's, or the last words thread's,
// woken through a pipe.
void handle(int signal)
{
    const int saved = errno;
    const char byte = 1;
    int expected = 0;
    if (caught.compare_exchange_strong(expected, signal)) {
        [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &byte, 1);
    } else if (expected = 0; ending.compare_exchange_strong(expected, signal)) {
        // Asked again while on the way out; any signal after this one changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(endFds[1], &byte, 1);
    }
    errno = saved;
}

// The thread that ends the process on a further signal, after the last words.
void endWhenAsked()
{
    char byte = 0;
    ssize_t got = 0;
    do
        got = ::read(endFds[0], &byte, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        return;
    const int signal = ending.load();
    // Work that hangs must not keep the process alive: the alarm ends it all the same.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(kLastWordsSeconds);
    std::function<void()> work;
    {
        std::lock_guard<std::mutex> lock(lastWordsLock);
        work = lastWords;
    }
    if (work)
        work();
    // End as that signal ends a process that does not catch it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

} // namespace

namespace QuitSignals {

bool install(std::function<void(int)> onSignal)
{
    auto *app = QCoreApplication::instance();
    if (!app || wakeFds[0] >= 0)
        return false;
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(endFds, O_CLOEXEC) != 0)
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

    // The thread of the last words takes none of these signals: their handler runs elsewhere.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    for (const int signal : kSignals)
        sigaddset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    std::thread(endWhenAsked).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    struct sigaction action {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    return true;
}

void setLastWords(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(lastWordsLock);
    lastWords = std::move(work);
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
    case SIGQUIT:
        return "SIGQUIT";
    }
    return "?";
}

} // namespace QuitSignals
