#include "Kelvor/client/QuickSender.h"

#include "Kelvor/client/QuickSenderRace.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"
#include "platform/Numbers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <array>

namespace QuickSender {

namespace {

const std::array<std::pair<Failure, QStringView>, 3> failureNames = {{
    {Failure::noComputer, u"noComputer"},
    {Failure::notPaired, u"notPaired"},
    {Failure::unreachable, u"unreachable"},
}};

const QString serviceType = QStringLiteral("_kelvor._tcp");
const QString serviceDomain = QStringLiteral("local.");

// The race's home: lives on the race's own thread and goes with it.
class RaceHost : public QObject {
public:
    std::shared_ptr<QuickSenderRace> race;
};

// Hands the outcome to the main thread; the caller never sees it from inside send.
void resume(const Completion &completion, const Outcome &outcome)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [completion, outcome] { completion(outcome); }, Qt::QueuedConnection);
}

// Runs the race on a thread of its own. The completion gets the outcome on the main thread; done
// runs there too, once every connection is closed and the thread is ending.
void runRace(std::vector<Endpoint> endpoints, const QString &secret, QByteArray bytes, double timeout,
             Completion completion, std::function<void()> done = {})
{
    auto *thread = new QThread;
    thread->setObjectName(u"Kelvor.QuickSender"_qs);
    auto *host = new RaceHost;
    host->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, host, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (done)
        QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), std::move(done));

    QMetaObject::invokeMethod(
        host,
        [host, thread, endpoints = std::move(endpoints), secret, bytes = std::move(bytes), timeout,
         completion = std::move(completion)]() mutable {
            auto delay = [host](double seconds, std::function<void()> work) {
                const int ms = std::max(0, Numbers::roundedSaturating<int>(seconds * 1000).value_or(0));
                QTimer::singleShot(ms, Qt::PreciseTimer, host, std::move(work));
            };
            host->race = std::make_shared<QuickSenderRace>(std::move(endpoints), secret, std::move(bytes), delay);
            host->race->onDone = [thread] { thread->quit(); };
            host->race->start(timeout, [completion = std::move(completion)](const Outcome &outcome) {
                resume(completion, outcome);
            });
        },
        Qt::QueuedConnection);
    thread->start();
}

} // namespace

QString toRaw(Failure failure)
{
    for (const auto &[value, name] : failureNames)
        if (value == failure)
            return name.toString();
    return {};
}

QString textForm(const Error &error)
{
    if (const auto *failure = std::get_if<Failure>(&error))
        return toRaw(*failure);
    if (const auto *tvFailure = std::get_if<TVQuickSender::Failure>(&error))
        return TVQuickSender::textForm(*tvFailure);
    return u"writeError("_qs + quotedText(std::get<WriteError>(error).text) + u')';
}

std::vector<Endpoint> endpoints(const Computer &computer)
{
    std::vector<Endpoint> list{ServiceName{computer.name, serviceType, serviceDomain}};
    for (const QString &host : computer.lan)
        list.emplace_back(LinkEndpoint{host, controlPort});
    for (const QString &host : computer.tailscale)
        list.emplace_back(LinkEndpoint{host, controlPort});
    return list;
}

QByteArray payload(const std::vector<RemoteMessage> &messages)
{
    const auto frame = [](const RemoteMessage &message) {
        return lengthPrefixed(wireEncoder().encode(message).value_or(QByteArray()));
    };
    QByteArray bytes = frame(Msg::Hello{senderName, {}, {}, senderPlatform, std::nullopt});
    for (const RemoteMessage &message : messages)
        bytes += frame(message);
    return bytes;
}

namespace {

// The call itself; done runs on the main thread once nothing of the call is left running, after the
// completion.
void begin(std::vector<RemoteMessage> messages, const std::optional<Computer> &computer, double timeout,
           Completion completion, std::function<void()> done)
{
    const auto then = [completion, done](const Outcome &outcome) {
        completion(outcome);
        if (done)
            done();
    };
    if (!computer) {
        // A selection naming a computer does not help: the caller must pass the computer.
        const std::optional<QString> selected = sharedDefaults().string(selectedComputerIDKey);
        if (const std::optional<TVDevice> tv = pairedTV(selected)) {
            TVQuickSender::send(std::move(messages), *tv, timeout, [then](const TVQuickSender::Outcome &outcome) {
                then(outcome ? Outcome(*outcome) : std::nullopt);
            });
            return;
        }
        resume(then, Failure::noComputer);
        return;
    }
    const std::optional<QString> secret = readSecret(computer->id);
    if (!secret) {
        resume(then, Failure::notPaired);
        return;
    }
    runRace(endpoints(*computer), *secret, payload(messages), timeout, std::move(completion), std::move(done));
}

} // namespace

void send(std::vector<RemoteMessage> messages, const std::optional<Computer> &computer, double timeout,
          Completion completion)
{
    begin(std::move(messages), computer, timeout, std::move(completion), {});
}

Outcome sendAndWait(std::vector<RemoteMessage> messages, const std::optional<Computer> &computer, double timeout)
{
    QEventLoop loop;
    Outcome result;
    bool ended = false;
    // Returns only once the connections are closed too, so nothing of the call outlives a program
    // that ends right after.
    begin(std::move(messages), computer, timeout, [&](const Outcome &outcome) { result = outcome; },
          [&] {
              ended = true;
              loop.quit();
          });
    while (!ended)
        loop.exec();
    return result;
}

} // namespace QuickSender
