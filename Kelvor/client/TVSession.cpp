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

void TVSession::useDriver(std::shared_ptr<TVDriver> driver)
{
    m_driver = std::move(driver);
    m_state.reset();
    if (m_driver) {
        m_driver->onState = [self = weak_from_this()](const TVState &state) {
            if (auto session = self.lock()) {
                session->m_state = state;
                if (session->onStateChanged)
                    session->onStateChanged();
            }
        };
    }
    if (onStateChanged)
        onStateChanged();
}

bool TVSession::retryDue() const
{
    return LinkRanking::tvRetryDue(m_state, m_context.now(), m_lastAttempt);
}
