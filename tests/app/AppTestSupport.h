#pragma once

// What the app's tests share: messages as wire JSON, a manual clock for delayed main-thread work,
// and the lines one file logged.

#include "Kelvor/core/RemoteMessage.h"

#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace apptest {

// The message as it goes on the wire.
QString json(const RemoteMessage &message);

// Work scheduled "after a delay", run when the test moves the clock past its time, in time order.
class ManualQueue {
public:
    void after(double seconds, std::function<void()> work);
    void advance(double seconds);
    bool empty() const { return m_work.empty(); }

private:
    struct Item {
        double due;
        std::function<void()> work;
    };
    double m_now = 0;
    std::vector<Item> m_work;
};

// The messages of the lines that the given tag logged so far (without time, source and tag).
QStringList logLines(const QString &tag);

} // namespace apptest
