#include "Kelvor/client/ScreenSession.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

const QString ScreenSession::bluetoothOnlyText =
    QStringLiteral("Ecranul merge doar prin rețea (Wi\u2011Fi sau Tailscale), nu prin Bluetooth.");

QSizeF ScreenSession::primaryScreenBounds()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return QSizeF(screen->size()) * screen->devicePixelRatio();
}

ScreenSession::ScreenSession(ClientContext context) : m_context(std::move(context)) {}

void ScreenSession::setMode(bool on)
{
    assign(m_mode, on, onModeChanged);
}

void ScreenSession::toggle()
{
    setMode(!m_mode);
    m_context.log(u"ecran: "_qs + (m_mode ? u"pornit"_qs : u"oprit"_qs) + u" de utilizator"_qs);
}

void ScreenSession::stop()
{
    if (!m_state && !m_host)
        return;
    m_client.stop();
    m_host.reset();
    setState(std::nullopt);
}

void ScreenSession::update(const std::optional<QString> &secret, const std::vector<std::shared_ptr<Link>> &links,
                           const std::optional<QString> &activeID)
{
    if (!m_mode || !secret) {
        stop();
        return;
    }
    // Any ready, verified network link can carry the stream; the active one first, the rest in
    // the table's order.
    std::vector<const Link *> candidates;
    for (const auto &link : links)
        if (link->isReady() && link->verified && link->kind() != LinkKind::bluetooth)
            candidates.push_back(link.get());
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const Link *link) { return activeID && link->id() == *activeID; });
    std::optional<QString> host;
    for (const Link *link : candidates)
        if (link->remoteHost()) {
            host = link->remoteHost();
            break;
        }

    if (!host) {
        // A stream to a host no network link reaches any more ends here, so that the host coming
        // back through a network link starts a fresh one instead of finding it failed.
        if (m_host) {
            m_client.stop();
            m_host.reset();
        }
        setState(ScreenClient::Failed{bluetoothOnlyText});
        return;
    }
    if (m_state && m_host == host)
        return;   // this host's stream, connecting, showing or failed, is left alone

    m_host = host;
    m_client.onState = [weak = weak_from_this()](const ScreenClient::State &state) {
        if (auto self = weak.lock())
            self->setState(state);
    };
    m_client.onSize = [weak = weak_from_this()](QSizeF size) {
        if (auto self = weak.lock())
            self->setSize(size);
    };
    const QSizeF maximum = ScreenClient::maximumSize(nativeBounds ? nativeBounds() : QSizeF());
    m_client.start(*host, *secret, maximum.width(), maximum.height());
}

void ScreenSession::setState(const std::optional<ScreenClient::State> &state)
{
    assign(m_state, state, onStateChanged);
}

void ScreenSession::setSize(QSizeF size)
{
    assign(m_size, size, onSizeChanged);
}
