/*
 * Gives the client tests real hosts and proxies on random local addresses, a paired computer with
 * its own secret, and ways to wait for links, messages and log lines. Listeners use fixed ports,
 * so it is the address that tells them apart, and a new one is drawn when binding fails. The
 * fixture stores a secret under a fresh id, pair() writes the computer with that id to the store,
 * and hostOptions() gives the host the same id and secret. In the tests the host comes first, then
 * pair(), then the client's start.
 */
#include "ClientTestSupport.h"

#include "Kelvor/core/AppLog.h"

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <functional>

namespace clienttest {
namespace {

// The first listener made on a random address of the block that could bind its ports.
template <typename T>
std::unique_ptr<T> onFreshAddress(quint32 base, quint32 spread, const std::function<std::unique_ptr<T>(QHostAddress)> &make)
{
    // Base must have its low 16 bits clear, because the drawn part is joined to it with a bitwise
    // or. A spread of 254 gives a third number from 1 to 254.
    auto *random = QRandomGenerator::global();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Away from the network and broadcast forms, and from the block's own 100.64.0.1.
        const quint32 host = (1 + random->bounded(spread)) << 8 | (1 + random->bounded(254u));
        auto candidate = make(QHostAddress(base | host));
        if (candidate->listen())
            return candidate;
    }
    // After a hundred failed binds the caller gets null, so tests assert the pointer before using
    // it.
    return nullptr;
}

std::unique_ptr<TestDesktopHost> hostIn(TestDesktopHost::Options options, quint32 base, quint32 spread)
{
    // The options are passed on without being moved from, because this may run again for another
    // address.
    return onFreshAddress<TestDesktopHost>(base, spread, [&](QHostAddress address) {
        options.listen = address;
        options.port = controlPort;
        return std::make_unique<TestDesktopHost>(options);
    });
}

quint32 freshLoopbackBase()
{
    // The second number runs from 1 to 250, which avoids 127.0.x.x as well as the 127.254.x.x
    // addresses that the bounds test expects nobody to answer on.
    return 127u << 24 | (1 + QRandomGenerator::global()->bounded(250u)) << 16;
}

} // namespace

std::unique_ptr<TestDesktopHost> hostOnLoopback(TestDesktopHost::Options options)
{
    return hostIn(std::move(options), freshLoopbackBase(), 254);
}

std::unique_ptr<FaultProxy> proxyInFrontOf(const TestDesktopHost &host)
{
    // The proxy listens on the standard ports at an address of its own, so a client reaches it
    // just by being given that address.
    return onFreshAddress<FaultProxy>(freshLoopbackBase(), 254, [&](QHostAddress address) {
        return std::make_unique<FaultProxy>(FaultProxy::Options{
            .listen = address, .tcpPort = controlPort, .udpPort = motionPort,
            .target = host.address(), .targetTcpPort = host.port(), .targetUdpPort = motionPort});
    });
}

bool waitForLinks(const RemoteClient &client, size_t count, const QString &activeKey)
{
    // The number of rows must match exactly and every row needs a measured round trip, since the
    // choice of the active link depends on those.
    return test::waitFor([&] {
        const auto &rows = client.linkInfos();
        return rows.size() == count && std::all_of(rows.begin(), rows.end(), [](const auto &row) { return row.rttMs.has_value(); })
               && client.activeID() == activeKey;
    });
}

std::unique_ptr<TestDesktopHost> hostOnTailscale(TestDesktopHost::Options options)
{
    return hostIn(std::move(options), 100u << 24 | 64u << 16, 254);
}

QString silentLoopbackAddress()
{
    // This only draws an address and binds nothing, so a separate host program can be told to
    // listen there.
    auto *random = QRandomGenerator::global();
    return QHostAddress((127u << 24) | (1 + random->bounded(250u)) << 16 | random->bounded(256u) << 8
                        | (1 + random->bounded(254u)))
        .toString();
}

bool startHostProgram(QProcess &host, const QString &program, const QString &address, const QString &secret,
                      const QStringList &arguments, QByteArray *errors)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"KELVOR_SECRET"_qs, secret);
    host.setProcessEnvironment(environment);
    // QProcess would otherwise keep unread output in the memory of this process, which the bounds
    // test measures.
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(program, QStringList{u"--listen"_qs, address} + arguments);
    // The errors are collected across reads because the awaited phrase may arrive in pieces. An
    // early exit ends the wait too, so the text decides the result, and the caller can print it.
    test::waitFor([&] {
        *errors += host.readAllStandardError();
        return errors->contains("listening on") || host.state() == QProcess::NotRunning;
    });
    return errors->contains("listening on");
}

namespace {

QString nextMarker()
{
    // Numbers are not reused within the process, so a marker left over from an earlier call cannot
    // satisfy a later wait.
    static int count = 0;
    return u"marker "_qs + QString::number(++count);
}

template <typename Received>
bool hasMarker(const std::vector<Received> &received, const QString &marker)
{
    return std::any_of(received.begin(), received.end(), [&](const Received &entry) {
        const auto *text = std::get_if<Msg::Text>(&entry.message);
        return text && text->text == marker;
    });
}

} // namespace

bool markStream(Link &link, const TestDesktopHost &host)
{
    const QString marker = nextMarker();
    link.send(Msg::Text{marker});
    return test::waitFor([&] { return hasMarker(host.received(), marker); });
}

// Returns false at once when the link does not send the datagram. The marker is sent only once, so
// a lost datagram also ends in false, after the wait.
bool markMotion(Link &link, const TestDesktopHost &host)
{
    const QString marker = nextMarker();
    return link.sendMotion(Msg::Text{marker}) && test::waitFor([&] { return hasMarker(host.datagrams(), marker); });
}

QStringList clientLog(const QString &tag)
{
    // The empty job goes through the log's queue first, so that lines queued before this call are
    // not missed.
    AppLog::runOnQueue([] {});
    return test::taggedLines(AppLog::directory(), tag);
}

QString wholeLog()
{
    AppLog::runOnQueue([] {});
    QString text;
    const QDir folder(AppLog::directory());
    for (const QString &name : folder.entryList({u"*.log"_qs}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

QStringList clientLogStartingWith(const QString &prefix, const QString &tag)
{
    // Order and repeats are kept, so a test can also check that a line was logged exactly once.
    QStringList matching;
    for (const QString &line : clientLog(tag))
        if (line.startsWith(prefix))
            matching << line;
    return matching;
}

void PairedComputerTest::SetUp()
{
    KELVOR_REQUIRE_TEST_ENV();
    // Parallel tests share the keyring: each takes an account of its own.
    id = u"host-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Two UUIDs without dashes make 64 hexadecimal digits.
    secret = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    storeSecret(secret, id);
}

void PairedComputerTest::TearDown()
{
    // The id stays empty if SetUp ended before drawing one, and then there is no secret to delete.
    if (!id.isEmpty())
        deleteSecret(id);
}

void PairedComputerTest::pair(const QString &name, const QStringList &tailscale, const QStringList &lan)
{
    // This replaces the whole stored list with one computer and selects it.
    savePairedComputers({Computer{id, name, HostPlatform::mac, tailscale, lan}});
    sharedDefaults().setString(selectedComputerIDKey, id);
}

TestDesktopHost::Options PairedComputerTest::hostOptions() const
{
    // The listening address and port are left for hostIn to fill in.
    TestDesktopHost::Options options;
    options.secret = secret;
    options.id = id;
    options.name = u"Birou"_qs;
    return options;
}

} // namespace clienttest
