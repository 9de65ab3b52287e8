#include "Kelvor/client/TVSession.h"

#include "Kelvor/client/LinkRanking.h"
#include "Kelvor/core/TVDriver.h"

TVSession::TVSession(ClientContext context) : m_context(std::move(context)) {}

TVSession::~TVSession() = default;

void TVSession::startDiscovery() {}

void TVSession::stopDiscovery() {}

void TVSession::connect(const std::optional<TVDevice> &) {}

void TVSession::disconnect() {}

void TVSession::send(const RemoteMessage &) {}

bool TVSession::retryDue() const
{
    return LinkRanking::tvRetryDue(m_state, m_context.now(), m_lastAttempt);
}
