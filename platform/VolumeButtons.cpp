#include "platform/VolumeButtons.h"

#include "platform/MainQueue.h"
#include "platform/PulseVolume.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

VolumeButtons &VolumeButtons::shared()
{
    // Never destroyed: the process owns it to the end.
    static VolumeButtons *instance = [] {
        auto *buttons = new VolumeButtons(std::make_unique<PulseVolume>());
        // The user's volume goes back on the way out, however the quit came (a signal included),
        // and before the process ends: a request still on its way would die with it.
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, buttons, &VolumeButtons::stopAndFinish);
        return buttons;
    }();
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
    if (const auto volume = m_output->volume())
        capture(*volume);
}

void VolumeButtons::stop()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    ++m_generation;   // a recentring still settling belongs to the capture that ended
    m_resetting = false;
    restore();
}

void VolumeButtons::stopAndFinish()
{
    stop();
    m_output->finishChanges();
}

void VolumeButtons::restore()
{
    if (m_original && m_captured)
        m_output->setVolumeOf(*m_captured, *m_original);
    else if (m_original)
        m_output->setVolume(*m_original);
    m_original.reset();
    m_captured.reset();
}

void VolumeButtons::capture(double volume)
{
    m_original = volume;
    m_captured = m_output->output();
    recenter();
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
        capture(volume);
        return;
    }
    if (m_output->output() != m_captured) {
        // The system plays through another output now: the one left gets the user's volume back,
        // and this one's own volume is no button step.
        restore();
        ++m_generation;
        capture(volume);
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
