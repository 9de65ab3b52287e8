/*
 * Translates touches, the wheel and the crown into messages on the link. A drag is a run of
 * dragChanged calls closed by dragEnded or dragCancelled, and both closings clear the shared drag
 * state for the next one. Pointer steps go through the link's batching, while clicks and scrolls
 * are sent at once. The status texts are computed from the link on each read.
 */
#include "KelvorWatch/TrackpadPage.h"

#include "KelvorWatch/WatchLink.h"
#include "platform/Haptics.h"
#include "platform/MediaClock.h"
#include "platform/Numbers.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>

TrackpadPage::TrackpadPage(WatchLink &link, QObject *parent)
    : QObject(parent), m_link(link), m_started(MediaClock::now())
{
    connect(&link, &WatchLink::devicesChanged, this, &TrackpadPage::statusChanged);
    connect(&link, &WatchLink::selectedIDChanged, this, &TrackpadPage::statusChanged);
    connect(&link, &WatchLink::connectedChanged, this, &TrackpadPage::statusChanged);
    connect(&link, &WatchLink::phoneReachableChanged, this, &TrackpadPage::statusChanged);
}

void TrackpadPage::dragChanged(QPointF translation)
{
    // The travel tells a drag that came back to its origin from a new one: after 3 points out and
    // 3 back m_last is null again, but m_travel is 6 and the start time stays.
    if (m_last.isNull() && m_travel == 0)
        m_started = MediaClock::now();   // a new drag
    const QPointF step = translation - m_last;
    m_last = translation;
    // This is the length of the path, not the distance from the origin, so those 6 points are no
    // longer a tap.
    m_travel += std::hypot(step.x(), step.y());
    m_link.move(step.x() * gain, step.y() * gain);
}

void TrackpadPage::dragEnded()
{
    if (m_travel < tapTravel) {
        const double held = MediaClock::now() - m_started;
        m_link.send(QJsonObject{{u"c"_qs, held > rightClickHeld ? u"right"_qs : u"left"_qs}});
        // The tap is felt even when the phone is away and the click goes nowhere.
        Haptics::shared().play(HapticRequest::watch(HapticRequest::WatchType::click));
    }
    dragCancelled();
}

void TrackpadPage::dragCancelled()
{
    m_last = {};
    m_travel = 0;
}

void TrackpadPage::crownChanged(double value)
{
    // A step from 0.2 to 0.3 sends a scroll of about 1.8.
    const double delta = value - m_lastCrown;
    m_lastCrown = value;
    m_link.sendData(WatchLink::scrollKind, 0, Numbers::toFloatSaturating(delta * crownGain));
}

void TrackpadPage::wheel(int angleDelta)
{
    // One notch of 120 adds 0.1. At a limit the clamped value equals the old one, and nothing is
    // sent.
    const double value = std::clamp(m_crown + angleDelta / 120.0 * crownPerNotch, -crownLimit, crownLimit);
    if (value == m_crown)
        return;
    m_crown = value;
    crownChanged(value);
}

QString TrackpadPage::icon() const
{
    return connected() ? u"cursorarrow.rays"_qs : u"iphone.slash"_qs;
}

bool TrackpadPage::connected() const
{
    return m_link.connected();
}

QString TrackpadPage::status() const
{
    if (!m_link.phoneReachable())
        return u"Deschide Kelvor pe iPhone"_qs;
    if (!m_link.connected())
        return u"iPhone-ul se conectează…"_qs;
    // Without a selection, or with one that is not in the list, the plain title below is shown.
    for (const WatchLink::Device &device : m_link.devices())
        if (device.id == m_link.selectedID())
            return device.name;
    return u"Trackpad"_qs;
}
