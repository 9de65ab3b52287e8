#pragma once

// A connection object connected to a test host, for the benchmarks that follow a move to the wire:
// one computer paired at a loopback address of its own, the client connected to it, and the host's
// motion port read by the benchmark itself (without the event loop). Needs the keyring of
// scripts/test-env.

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "peers/TestDesktopHost.h"
#include "platform/Defaults.h"
#include "platform/MainQueue.h"

#include "BenchSupport.h"

#include <QTemporaryDir>

#include <memory>

namespace bench {

struct ConnectedClient {
    inline static const QString hostID = u"bench-host"_qs;
    inline static const QString secret = u"a pairing secret for the benchmark, long enough"_qs;

    QTemporaryDir home;
    // No timers: no pings or keep-alives share the motion port with the moves measured.
    MainQueue::Manual queue;
    std::unique_ptr<TestDesktopHost> host;
    std::unique_ptr<RemoteClient> client;
    MotionOpener opener;
    int motion = -1;
    QString failure;

    ConnectedClient()
    {
        if (!qEnvironmentVariableIsSet("KELVOR_TEST_ENV")) {
            failure = u"run inside scripts/test-env (it needs its keyring)"_qs;
            return;
        }
        qputenv("KELVOR_HOME", home.path().toUtf8());
        storeSecret(secret, hostID);
        host = TestDesktopHost::onFreshLoopback(
            {.secret = secret, .port = controlPort, .motion = false, .id = hostID, .name = u"Bench"_qs});
        if (!host) {
            failure = u"no loopback address for the host"_qs;
            return;
        }
        motion = boundUdp(host->address().toIPv4Address(), motionPort);
        savePairedComputers({Computer{hostID, u"Bench"_qs, HostPlatform::mac, {}, {host->address().toString()}}});
        sharedDefaults().setString(selectedComputerIDKey, hostID);
        client = std::make_unique<RemoteClient>();
        client->start();
        if (!spinUntil([&] { return client->activeID().has_value() && !host->received().empty(); })) {
            failure = u"the client did not connect"_qs;
            return;
        }
        const auto &key = std::get<Msg::MotionKey>(host->received().front().message);
        opener.addKey(key.id, key.key);
    }
    ~ConnectedClient()
    {
        if (motion >= 0)
            ::close(motion);
        if (host)
            deleteSecret(hostID);
    }
    ConnectedClient(const ConnectedClient &) = delete;
    ConnectedClient &operator=(const ConnectedClient &) = delete;

    // Skips the benchmark, with the reason, when the setup failed.
    bool skipped(benchmark::State &state) const
    {
        if (failure.isEmpty())
            return false;
        state.SkipWithError(failure.toStdString().c_str());
        return true;
    }

    // Waits for the next datagram at the host's motion port and opens it; none when it does not open.
    std::optional<MotionOpener::Opened> nextDatagram()
    {
        char datagram[2048];
        const ssize_t size = ::recv(motion, datagram, sizeof datagram, 0);
        if (size < 0)
            return std::nullopt;
        return opener.open(QByteArrayView(datagram, size));
    }
};

} // namespace bench
