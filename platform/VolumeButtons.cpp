#include "platform/VolumeButtons.h"

#include "platform/MainQueue.h"
#include "platform/PulseVolume.h"

#include <QPointer>

#include <cmath>

VolumeButtons &VolumeButtons::shared()
{
    // Never destroyed: the process owns it to the end.
    static VolumeButtons *instance = new VolumeButtons(std::make_unique<PulseVolume>());
    return *instance;
}

VolumeButtons::VolumeButtons(std::unique_ptr<OutputVolume> output, QObject *parent)
    : QObject(parent), m_output(std::move(output))
{
    attach();
}

VolumeButtons::~VolumeButtons()
{
    stop();   // the user's volume goes back even when capture ends with the object
}

void VolumeButtons::setOutput(std::unique_ptr<OutputVolume> output)
{
    stop();
    m_output = std::move(output);
    attach();
}

void VolumeButtons::attach()
{
    m_output->onVolume = [self = QPointer<VolumeButtons>(this)](double volume) {
        if (self)
            self->volumeChanged(volume);
    };
}

void VolumeButtons::start()
{
    if (m_capturing)
        return;
    m_capturing = true;
    m_output->open();
    // Until the output has told its volume there is nothing to restore, so nothing is moved either;
    // its first report then counts as the user's volume.
    m_original = m_output->volume();
    if (m_original)
        recenter();
}

void VolumeButtons::stop()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    ++m_generation;   // a recentring still settling belongs to the capture that ended
    m_resetting = false;
    if (m_original)
        m_output->setVolume(*m_original);
    m_original.reset();
}

void VolumeButtons::recenter()
{
    m_resetting = true;
    m_output->setVolume(centre);
    MainQueue::after(settleSeconds, [self = QPointer<VolumeButtons>(this), generation = m_generation] {
        if (self && self->m_generation == generation)
            self->m_resetting = false;
    });
}

void VolumeButtons::volumeChanged(double volume)
{
    // Reports keep coming after a stop, the echo of the restored volume among them: they are the
    // user's own volume and must neither press nor move anything.
    if (!m_capturing || !std::isfinite(volume))
        return;
    if (!m_original) {
        m_original = volume;
        recenter();
        return;
    }
    const float distance = std::fabs(float(volume) - float(centre));
    if (m_resetting) {
        if (distance < threshold)
            m_resetting = false;
        return;
    }
    if (distance > threshold) {
        if (onPress)
            onPress(volume > centre ? 1 : -1);
        recenter();
    }
}
