#include "platform/VolumeButtons.h"

#include "platform/MainQueue.h"
#include "platform/PulseVolume.h"
#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The user's channels with the loudest at the centre, the balance between them kept; silence is
// held at the centre on every channel.
OutputVolume::Channels centred(const OutputVolume::Channels &user)
{
    const double loudest = user.isEmpty() ? 0 : *std::max_element(user.cbegin(), user.cend());
    OutputVolume::Channels held;
    for (const double level : user)
        held << (loudest > 0 ? level * VolumeButtons::centre / loudest : VolumeButtons::centre);
    return held;
}

} // namespace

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
        // A further signal ends the process wherever the way out is: the volumes owed go back first,
        // and what the outputs took is no longer owed at the next start.
        QuitSignals::setLastWords([pulse, store = buttons->m_store] {
            const QStringList took = pulse->giveBackAtOnce();
            auto entries = store->read().entries;
            std::erase_if(entries, [&](const OwedVolumes::Entry &entry) { return took.contains(entry.output); });
            store->keep(entries);
        });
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
    keep();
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
    m_output->onApplied = [self](const QString &output) {
        if (self)
            self->applied(output);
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

void VolumeButtons::keepOwedIn(const QString &path)
{
    if (m_keptInFile || path.isEmpty())
        return;
    m_keptInFile = true;
    m_store->setPath(path);
    const OwedVolumes::Read read = m_store->read();
    if (read.damaged && onNote)
        onNote(u"fișierul volumelor datorate nu poate fi citit; e lăsat deoparte"_qs);
    for (const auto &entry : read.entries)
        if (!m_owed.contains(entry.output))
            m_owed.insert(entry.output, Owed{entry.user, entry.held, false, true});
    if (read.entries.empty())
        return;
    keep();
    // Outputs already known are looked at now; the others when the server tells of them.
    for (const QString &output : m_owed.keys())
        if (m_output->channelsOf(output))
            appeared(output);
    m_output->open();
}

std::optional<OutputVolume::Channels> VolumeButtons::original() const
{
    if (!m_captured || !m_owed.contains(*m_captured))
        return std::nullopt;
    return m_owed.value(*m_captured).user;
}

QMap<QString, OutputVolume::Channels> VolumeButtons::owed() const
{
    QMap<QString, Channels> owed;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it)
        if (!it->fromBefore)
            owed.insert(it.key(), it->user);
    return owed;
}

void VolumeButtons::start()
{
    if (m_capturing)
        return;
    m_capturing = true;
    m_output->open();
    // Until the output has told its volume there is nothing to restore, so nothing is moved either;
    // its first report then counts as the user's volume.
    if (m_output->volume())
        capture();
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
    // Owed until the server confirms it (applied): an output followed again before then is held
    // from this volume, not from the centre it may still show.
    for (auto it = m_owed.begin(); it != m_owed.end(); ++it)
        if (it.key() != except && !it->fromBefore && m_output->setChannelsOf(it.key(), it->user))
            it->givingBack = true;
}

void VolumeButtons::capture()
{
    const auto output = m_output->output();
    const auto channels = output ? m_output->channelsOf(*output) : std::nullopt;
    if (!channels)
        return;
    ++m_generation;
    m_captured = output;
    settle(*output);
    // An output owed a volume is back from away, or followed again before it took its own back:
    // the level it has now is not the user's.
    if (!m_owed.contains(*output))
        m_owed.insert(*output, Owed{*channels, {}, false, false});
    giveBack(output);
    recenter();
}

void VolumeButtons::recenter()
{
    Owed &owed = m_owed[*m_captured];
    // Always the same level for the same user's volume, so steps that move every channel alike
    // never wear away the balance the user gets back.
    const Channels held = m_output->rounded(centred(owed.user));
    owed.givingBack = false;
    // Kept before the output moves: a process ended right after must find it.
    if (owed.held != held) {
        owed.held = held;
        keep();
    }
    m_resetting = true;
    m_output->setChannelsOf(*m_captured, held);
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
        capture();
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

void VolumeButtons::settle(const QString &output)
{
    const auto owed = m_owed.find(output);
    const auto now = m_output->channelsOf(output);
    if (owed == m_owed.end() || !owed->fromBefore || !now)
        return;
    if (*now == owed->held) {
        owed->fromBefore = false;
        if (onNote)
            onNote(u"ieșirea %1 a rămas la volumul la care a ținut-o o rulare întreruptă; primește înapoi volumul de dinainte"_qs.arg(output));
    } else {
        m_owed.erase(owed);
    }
    keep();
}

void VolumeButtons::appeared(const QString &output)
{
    m_retrySeconds = firstRetrySeconds;
    settle(output);
    // While capture runs, the output back may be the next one followed, which must be held from the
    // user's volume: outputs not followed get theirs when capture moves on or stops.
    const auto owed = m_owed.find(output);
    if (m_capturing || owed == m_owed.end())
        return;
    if (m_output->setChannelsOf(output, owed->user))
        owed->givingBack = true;
}

void VolumeButtons::applied(const QString &output)
{
    const auto owed = m_owed.find(output);
    if (owed == m_owed.end() || !owed->givingBack || m_captured == output)
        return;
    m_owed.erase(owed);
    keep();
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

void VolumeButtons::keep()
{
    m_output->keepOwed(owed());
    if (!m_keptInFile)
        return;
    std::vector<OwedVolumes::Entry> entries;
    for (auto it = m_owed.cbegin(); it != m_owed.cend(); ++it)
        if (!it->held.isEmpty())
            entries.push_back({it.key(), it->user, it->held});
    const bool kept = m_store->keep(entries);
    if (!kept && !m_keepFailed && onNote)
        onNote(u"volumele datorate nu pot fi păstrate în "_qs + m_store->path());
    m_keepFailed = !kept;
}
