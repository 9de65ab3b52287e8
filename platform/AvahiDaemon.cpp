/*
 * Holds an Avahi client together with the Qt poll it runs on, and passes client failures on as
 * text.
 */
#include "platform/AvahiDaemon.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>

bool AvahiDaemon::open(std::function<void(const QString &)> onFailure, QString *error)
{
    close();
    m_onFailure = std::move(onFailure);
    m_poll = std::make_unique<AvahiQtPoll>();
    // Avahi can call this before avahi_client_new returns, while m_client is still unset, so the
    // error is read from the client argument.
    const auto event = [](AvahiClient *client, AvahiClientState state, void *userdata) {
        auto *self = static_cast<AvahiDaemon *>(userdata);
        if (state == AVAHI_CLIENT_FAILURE && self->m_onFailure)
            self->m_onFailure(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
    };
    int code = 0;
    m_client = avahi_client_new(m_poll->get(), AvahiClientFlags(0), event, this, &code);
    if (m_client)
        return true;
    *error = QString::fromUtf8(avahi_strerror(code));
    m_poll.reset();
    return false;
}

void AvahiDaemon::close()
{
    // The client goes before the poll, because its watches and timers live there.
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
    m_poll.reset();
}

QString AvahiDaemon::lastError() const
{
    return QString::fromUtf8(avahi_strerror(m_client ? avahi_client_errno(m_client) : AVAHI_ERR_DISCONNECTED));
}
