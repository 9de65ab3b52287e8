// A widget's one command through the one-shot sender: from the call until the host has read the
// last message, on loopback, beside a bare TLS-PSK connect and write of the same bytes. The sender
// also reads the secret from the keyring, starts a thread per call and asks the avahi-daemon for
// the computer's service (whose client setup holds the race's thread for a moment); the bare
// connection shows what the handshake alone costs.
// Needs the keyring of scripts/test-env: scripts/test-env build/bench/bench_quicksender
// Run with --benchmark_repetitions=9 --benchmark_report_aggregates_only=true for medians.

#include "Kelvor/client/QuickSender.h"
#include "Kelvor/core/SecretStore.h"
#include "peers/TestDesktopHost.h"

#include "BenchSupport.h"

#include <QSslSocket>
#include <QTemporaryDir>
#include <QUuid>

namespace {

const QString secret = u"a pairing secret for the benchmark, long enough"_qs;
const std::vector<RemoteMessage> messages{Msg::Key{SpecialKey::playPause, {}}};

// One host on a loopback address of its own, at the control port, and a computer that names it; the secret in the keyring.
struct Stage {
    Stage()
    {
        qputenv("KELVOR_HOME", home.path().toUtf8());
        // Local addresses are dialled at the control port.
        host = TestDesktopHost::onFreshLoopback({.secret = secret, .port = controlPort, .motion = false});
        if (host) {
            computer.lan = {host->address().toString()};
            storeSecret(secret, computer.id);
        }
    }
    ~Stage() { deleteSecret(computer.id); }

    bool skipped(benchmark::State &state) const
    {
        if (host && readSecret(computer.id))
            return false;
        state.SkipWithError("needs a loopback address and the keyring of scripts/test-env");
        return true;
    }

    // Waits until the host has read one more delivery (the hello and the messages).
    bool delivered(size_t &seen) const
    {
        seen += 1 + messages.size();
        return bench::spinUntil([&] { return host->received().size() >= seen; });
    }

    QTemporaryDir home;
    std::unique_ptr<TestDesktopHost> host;
    Computer computer{u"bench-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces), u"Bench Mac"_qs,
                      HostPlatform::mac, {}, {}};
};

void BM_QuickSenderCallToLastMessageRead(benchmark::State &state)
{
    Stage stage;
    if (stage.skipped(state))
        return;
    size_t seen = 0;
    bench::Latencies latencies(state);
    for (auto _ : state) {
        bool ended = false;
        const auto started = bench::Latencies::Clock::now();
        latencies.start();
        QuickSender::send(messages, stage.computer, 6.0, [&](const QuickSender::Outcome &) { ended = true; });
        if (!stage.delivered(seen)) {
            state.SkipWithError("the host did not read the messages");
            break;
        }
        latencies.stop();
        state.SetIterationTime(std::chrono::duration<double>(bench::Latencies::Clock::now() - started).count());
        // The call lingers a moment after its write; the next one starts once it is over.
        bench::spinUntil([&] { return ended; });
    }
}
BENCHMARK(BM_QuickSenderCallToLastMessageRead)->UseManualTime()->Iterations(60);

void BM_BareTlsPskConnectAndWrite(benchmark::State &state)
{
    Stage stage;
    if (stage.skipped(state))
        return;
    const QByteArray bytes = QuickSender::payload(messages);
    const LinkParameters parameters = makeLinkParameters(secret);
    size_t seen = 0;
    bench::Latencies latencies(state);
    for (auto _ : state) {
        const auto started = bench::Latencies::Clock::now();
        latencies.start();
        QSslSocket socket;
        parameters.prepare(socket);
        QObject::connect(&socket, &QSslSocket::encrypted, &socket, [&] { socket.write(bytes); });
        socket.connectToHostEncrypted(stage.host->address().toString(), stage.host->port());
        if (!stage.delivered(seen)) {
            state.SkipWithError("the host did not read the messages");
            break;
        }
        latencies.stop();
        state.SetIterationTime(std::chrono::duration<double>(bench::Latencies::Clock::now() - started).count());
        socket.abort();
    }
}
BENCHMARK(BM_BareTlsPskConnectAndWrite)->UseManualTime()->Iterations(60);

// Part of every call: the secret comes from the Secret Service over D-Bus, on the caller's thread.
void BM_ReadSecretFromTheKeyring(benchmark::State &state)
{
    Stage stage;
    if (stage.skipped(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(readSecret(stage.computer.id));
}
BENCHMARK(BM_ReadSecretFromTheKeyring)->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    return bench::main(argc, argv);
}
