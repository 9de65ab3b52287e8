#include "ClientTestSupport.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

namespace clienttest {
namespace {

std::unique_ptr<TestDesktopHost> hostIn(TestDesktopHost::Options options, quint32 base, quint32 spread)
{
    auto *random = QRandomGenerator::global();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Away from the network and broadcast forms, and from the block's own 100.64.0.1.
        const quint32 host = (1 + random->bounded(spread)) << 8 | (1 + random->bounded(254u));
        options.listen = QHostAddress(base | host);
        options.port = controlPort;
        auto candidate = std::make_unique<TestDesktopHost>(options);
        if (candidate->listen())
            return candidate;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<TestDesktopHost> hostOnLoopback(TestDesktopHost::Options options)
{
    const quint32 second = 1 + QRandomGenerator::global()->bounded(250u);
    return hostIn(std::move(options), 127u << 24 | second << 16, 254);
}

std::unique_ptr<TestDesktopHost> hostOnTailscale(TestDesktopHost::Options options)
{
    return hostIn(std::move(options), 100u << 24 | 64u << 16, 254);
}

QString silentLoopbackAddress()
{
    auto *random = QRandomGenerator::global();
    return QHostAddress((127u << 24) | (1 + random->bounded(250u)) << 16 | random->bounded(256u) << 8
                        | (1 + random->bounded(254u)))
        .toString();
}

QStringList clientLog(const QString &tag)
{
    AppLog::runOnQueue([] {});
    return test::taggedLines(AppLog::directory(), tag);
}

QStringList clientLogStartingWith(const QString &prefix, const QString &tag)
{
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
    secret = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    storeSecret(secret, id);
}

void PairedComputerTest::TearDown()
{
    if (!id.isEmpty())
        deleteSecret(id);
}

void PairedComputerTest::pair(const QString &name, const QStringList &tailscale, const QStringList &lan)
{
    savePairedComputers({Computer{id, name, HostPlatform::mac, tailscale, lan}});
    sharedDefaults().setString(selectedComputerIDKey, id);
}

TestDesktopHost::Options PairedComputerTest::hostOptions() const
{
    TestDesktopHost::Options options;
    options.secret = secret;
    options.id = id;
    options.name = u"Birou"_qs;
    return options;
}

} // namespace clienttest
