#pragma once

// A fake TV set on a loopback address of its own and a paired TV pointing at it, for the drivers'
// tests in the test environment (the credentials live in its Secret Service). The TV's
// credentials go when the fixture does.

#include "Kelvor/core/TVStore.h"
#include "core/StoreTestSupport.h"
#include "peers/FreshLoopback.h"
#include "tv/TVStateLog.h"
#include "TestSupport.h"

#include <memory>

namespace test {

template <typename Set, typename Driver, TVBrand brand>
struct TVSetFixture {
    using SetType = Set;
    using Options = typename Set::Options;

    explicit TVSetFixture(Options options = {})
        : set(peers::listeningOnFreshLoopback<Set>(options))
        , tv{uniqueId(toRaw(brand)), u"Sufragerie"_qs, brand, set ? set->host() : QString()}
    {
    }
    ~TVSetFixture() { forgetTV(tv.id); }
    TVSetFixture(const TVSetFixture &) = delete;
    TVSetFixture &operator=(const TVSetFixture &) = delete;

    // A new driver for the TV, its states recorded into log.
    std::shared_ptr<Driver> driver(StateLog &log)
    {
        auto made = std::make_shared<Driver>(tv);
        log.attach(*made);
        return made;
    }

    // Connects a new driver, waits until it settles, and disconnects it.
    QStringList connectOnce()
    {
        StateLog log;
        auto made = driver(log);
        made->connect();
        waitFor([&] { return log.connected() || log.failed(); });
        made->disconnect();
        return log.lines;
    }

    // Stores credentials the set accepts without asking, so a test can skip the prompt.
    void pairedBefore()
    {
        set->allowKey(u"known-key"_qs);
        saveTVCredentials({u"known-key"_qs, set->certificateHash()}, tv.id);
    }

    // A driver for a TV paired before, connected (or not, when the set never accepted it).
    std::shared_ptr<Driver> pairedDriver(StateLog &log)
    {
        pairedBefore();
        auto made = driver(log);
        made->connect();
        waitFor([&] { return log.connected() || log.failed(); });
        return made;
    }

    std::unique_ptr<Set> set;
    TVDevice tv;
};

} // namespace test
