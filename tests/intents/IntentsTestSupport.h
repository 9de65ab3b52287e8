#pragma once

// What the intents' tests share: a home of their own with paired devices, a test desktop host at
// the control port of an address of its own, and the log lines of the intents.

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "core/StoreTestSupport.h"
#include "peers/TestDesktopHost.h"

#include "TestSupport.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace intentstest {

// "[siri] DeviceIntents: …" lines, time cut off, oldest first.
inline QStringList intentLines()
{
    QStringList lines;
    for (const QString &line : test::logLines()) {
        const qsizetype at = line.indexOf(u" ["_qs);
        if (at >= 0 && line.indexOf(u"] DeviceIntents: "_qs) > at)
            lines << line.mid(at + 1);
    }
    return lines;
}

class IntentsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (hasSecret)
            deleteSecret(computerID);
        for (const TVDevice &tv : loadPairedTVs())
            forgetTV(tv.id);
    }

    // A test desktop host at the control port of a loopback address of its own; none when no
    // address was free.
    std::unique_ptr<TestDesktopHost> startHost()
    {
        return TestDesktopHost::onFreshLoopback(
            {.secret = secret, .port = controlPort, .id = computerID, .name = computerName});
    }

    // The computer paired with the fixture's secret in the keyring, reachable at that address, and
    // selected.
    Computer pairComputer(const QString &address)
    {
        storeSecret(secret, computerID);
        hasSecret = true;
        const Computer computer{computerID, computerName, HostPlatform::mac, {}, {address}};
        savePairedComputers({computer});
        sharedDefaults().setString(selectedComputerIDKey, computerID);
        return computer;
    }

    test::TempHome home;
    const QString computerID = test::uniqueId(u"host"_qs);
    const QString computerName = u"Birou"_qs;
    const QString secret = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    bool hasSecret = false;
};

} // namespace intentstest
