#pragma once

// The watch's side under test against a real phone end in this process: what reaches the phone is
// kept, and the watch's delayed work runs on a manual clock.

#include "KelvorWatch/WatchLink.h"
#include "TestSupport.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/WatchSession.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace watchtest {

// What the phone received, in order: a dictionary as its JSON, a data message as
// "kind x y" with the floats it carries.
QString describeData(const QByteArray &data);

class Phone {
public:
    Phone();
    // Everything the watch sent before this call has arrived (a marker sent on the same
    // connection came back); false when it never did.
    bool settle(WatchSession &watch);
    QStringList received;
    WatchSession session{WatchSession::Role::phone};

private:
    int m_markers = 0;
};

// A phone, then a watch link that reached it; the clock starts at 50 s.
class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // Runs the delayed work due after so many seconds more.
    void advance(double seconds);
    // What the phone received since the last call (settled first).
    QStringList sentSinceLast();

    test::TempHome home;
    MediaClock::Manual clock{50};
    MainQueue::Manual queue;
    std::unique_ptr<Phone> phone = std::make_unique<Phone>();
    WatchSession session{WatchSession::Role::watch};
    std::unique_ptr<WatchLink> link;
};

} // namespace watchtest
