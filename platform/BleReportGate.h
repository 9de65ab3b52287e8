#pragma once

// The reports about one peripheral, each delivered later on this thread's event loop, never from
// inside the call that posts it, and none once the gate was closed: a report posted before the
// peripheral's connection was cancelled is dropped when it comes due, whatever it was. Reports
// posted after the close (a new connection) go through. Destroying the gate drops what is pending.

#include <QObject>

#include <functional>

class BleReportGate {
public:
    void post(std::function<void()> report);
    // Everything posted so far is dropped.
    void close() { ++m_generation; }
    // Changes with every close: work that remembers it can tell that a close came in between.
    quint64 generation() const { return m_generation; }

private:
    quint64 m_generation = 0;
    QObject m_context;   // what is still queued dies with it
};
