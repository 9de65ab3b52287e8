#include "Kelvor/tv/TVQuickSender.h"

#include "Kelvor/core/TVTranslator.h"
#include "platform/MainQueue.h"

#include <QCoreApplication>

#include <memory>

namespace TVQuickSender {

namespace {

// One call: its driver, its commands, and the caller waiting for the one outcome.
struct Call {
    std::shared_ptr<TVDriver> driver;
    std::vector<TVCommand> commands;
    bool finished = false;
    Completion completion;
};

// Every ending path comes through here; the first one wins.
void finish(const std::shared_ptr<Call> &call, const Outcome &outcome)
{
    if (call->finished)
        return;
    call->finished = true;
    call->driver->onState = [](const TVState &) {};
    call->driver->disconnect();
    // We may be inside the driver's own report: resume the caller, and let the driver go, on a
    // later turn of the loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call, outcome] {
            const Completion completion = std::move(call->completion);
            call->driver.reset();
            call->commands.clear();
            if (completion)
                completion(outcome);
        },
        Qt::QueuedConnection);
}

void handleState(const std::shared_ptr<Call> &call, const TVState &state)
{
    if (std::holds_alternative<TVStates::WaitingForApproval>(state) || std::holds_alternative<TVStates::NeedsCode>(state)) {
        finish(call, Failures::NeedsPairing{});
    } else if (const auto *failed = std::get_if<TVStates::Failed>(&state)) {
        finish(call, Failures::Failed{failed->text});
    } else if (std::holds_alternative<TVStates::Connected>(state)) {
        // Delivery is not confirmed by the TV; only a failure within the wait spoils the call.
        for (const TVCommand &command : call->commands)
            call->driver->send(command);
        MainQueue::after(settleDelay, [call] { finish(call, std::nullopt); });
    }
}

void start(std::vector<RemoteMessage> messages, const TVDevice &tv, double timeout, Completion completion,
           const TVDriverFactory &makeDriver)
{
    auto call = std::make_shared<Call>();
    call->completion = std::move(completion);
    call->driver = makeDriver(tv);

    // One translator for the whole list, so travel and scrolling carry from one message to the
    // next. An Android TV gets no pointer commands here even with a pointer app: the call never
    // waits for the pointer link.
    TVTranslator translator;
    translator.hasPointer = brandHasPointer(tv.brand);
    for (const RemoteMessage &message : messages)
        for (TVCommand &command : translator.translate(message))
            call->commands.push_back(std::move(command));

    const std::weak_ptr<Call> weak = call;
    call->driver->onState = [weak](const TVState &state) {
        if (auto alive = weak.lock())
            handleState(alive, state);
    };
    call->driver->connect();
    // Not cancelled when the call ends earlier: it then finds the call finished.
    MainQueue::after(timeout, [call] { finish(call, Failures::Timeout{}); });
}

} // namespace

QString textForm(const Failure &failure)
{
    if (const auto *failed = std::get_if<Failures::Failed>(&failure))
        return u"failed("_qs + quotedText(failed->text) + u')';
    return std::holds_alternative<Failures::NeedsPairing>(failure) ? u"needsPairing"_qs : u"timeout"_qs;
}

void send(std::vector<RemoteMessage> messages, const TVDevice &tv, double timeout, Completion completion,
          TVDriverFactory makeDriver)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [messages = std::move(messages), tv, timeout, completion = std::move(completion),
         makeDriver = std::move(makeDriver)]() mutable {
            start(std::move(messages), tv, timeout, std::move(completion), makeDriver);
        },
        Qt::QueuedConnection);
}

} // namespace TVQuickSender
