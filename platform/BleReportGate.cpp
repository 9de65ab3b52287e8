/*
 * Each report remembers the generation it was posted under and runs only while that is current.
 */
#include "platform/BleReportGate.h"

void BleReportGate::post(std::function<void()> report)
{
    QMetaObject::invokeMethod(
        &m_context, [this, generation = m_generation, report = std::move(report)] {
            if (generation == m_generation)
                report();
        },
        Qt::QueuedConnection);
}
