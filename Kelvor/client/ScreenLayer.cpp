/*
 * Holds a single image under a mutex: each writer replaces it, then signals, and readers take a
 * copy.
 */
#include "Kelvor/client/ScreenLayer.h"

ScreenLayer::ScreenLayer(QObject *parent) : QObject(parent) {}

void ScreenLayer::present(const QImage &image, double arrival)
{
    {
        std::lock_guard lock(m_mutex);
        m_frame.image = image;
        m_frame.arrival = arrival;
        ++m_frame.serial;
    }
    // Emitted after the lock is released: a directly connected slot that calls current() would
    // otherwise deadlock on this non-recursive mutex.
    emit changed();
}

void ScreenLayer::clear()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_frame.image.isNull())
            return;
        m_frame.image = QImage();
        // Removal counts too, so comparing serials reveals it; arrival keeps its old value.
        ++m_frame.serial;
    }
    emit changed();
}

ScreenLayer::Frame ScreenLayer::current() const
{
    std::lock_guard lock(m_mutex);
    return m_frame;
}
