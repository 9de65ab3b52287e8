#include "platform/VolumeButtons.h"

#include "platform/MainQueue.h"
#include "platform/PulseVolume.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

VolumeButtons &VolumeButtons::shared()
{
    // Never destroyed: the process owns it to the end.
    static VolumeButtons *instance = [] {
        auto output = std::make_unique<PulseVolume>();
        OutputVolume *pulse = output.get();
        auto *buttons = new VolumeButtons(std::move(output));
        // The user's volume goes back on the way out, however the quit came (a signal included),
        // and before the process ends: a request still on its way would die with it.
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, buttons, &VolumeButtons::stopAndFinish);
        // A further signal ends the process wherever the way out is: the volumes owed go back first.
        QuitSignals::setLastWords([pulse] { pulse->giveBackAtOnce(); });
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
    m_owed.clear();
    m_output = std::move(output);
    attach();
}

void VolumeButtons::attach()
{
    const QPointer<VolumeButtons> self(this);
    m_output->onVolume = [self](double volume) {
        if (self)
            self->volumeChanged(volume);
    };
    m_output->onAppeared = [self](const QString &output) {
        if (self)
            self->appeared(output);
    };
    m_output->onGone = [self](const QString &output) {
        if (self)
            self->gone(output);
    };
    m_output->onLost = [self] {
        if (self)
            self->lost();
    };
}

std::optional<double> VolumeButtons::original() const
{
    if (!m_captured || !m_owed.contains(*m_captured))
        return std::nullopt;
    return m_owed.value(*m_captured);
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
    m_captured.reset();
    giveBack();
}

void VolumeButtons::stopAndFinish()
{
    stop();
    m_output->finishChanges();
}

void VolumeButtons::giveBack(const std::optional<QString> &except)
{
    // Forgotten only once asked for, and kept by the output before anything is moved: a process
    // ended at once gives back what is still owed.
    for (const QString &output : m_owed.keys())
        if (output != except && m_output->setVolumeOf(output, m_owed.value(output)))
            m_owed.remove(output);
    m_output->keepOwed(m_owed);
}

void VolumeButtons::capture(double volume)
{
    const auto output = m_output->output();
    if (!output)
        return;
    ++m_generation;
    m_captured = output;
    // An output owed a volume is back from away: the level it has now is not the user's.
    if (!m_owed.contains(*output))
        m_owed.insert(*output, volume);
    giveBack(output);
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
    m_retrySeconds = firstRetrySeconds;   // the server answers
    // Reports keep coming after a stop, the echo of the restored volume among them: they are the
    // user's own volume and must neither press nor move anything.
    if (!m_capturing || !std::isfinite(volume))
        return;
    if (m_output->output() != m_captured) {
        // The first report, or the system plays through another output now (or one back from
        // away): any other output held gets the user's volume back, and this one's own volume is no
        // button step.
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

void VolumeButtons::appeared(const QString &output)
{
    m_retrySeconds = firstRetrySeconds;
    // While capture runs, the output back may be the next one followed, which must be held from the
    // user's volume: outputs not followed get theirs when capture moves on or stops.
    if (m_capturing || !m_owed.contains(output))
        return;
    if (m_output->setVolumeOf(output, m_owed.value(output))) {
        m_owed.remove(output);
        m_output->keepOwed(m_owed);
    }
}

void VolumeButtons::gone(const QString &output)
{
    if (m_captured != output)
        return;
    // Still owed; held again from that volume when it comes back.
    ++m_generation;
    m_captured.reset();
    m_resetting = false;
}

void VolumeButtons::lost()
{
    ++m_generation;
    m_captured.reset();
    m_resetting = false;
    if (m_retryPending || (!m_capturing && m_owed.isEmpty()))
        return;
    m_retryPending = true;
    const double wait = m_retrySeconds;
    m_retrySeconds = std::min(m_retrySeconds * 2, lastRetrySeconds);
    MainQueue::after(wait, [self = QPointer<VolumeButtons>(this)] {
        if (!self)
            return;
        self->m_retryPending = false;
        if (self->m_capturing || !self->m_owed.isEmpty())
            self->m_output->open();
    });
}
