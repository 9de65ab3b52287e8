#include "Kelvor/client/ScreenSession.h"

ScreenSession::ScreenSession(ClientContext context) : m_context(std::move(context)) {}

void ScreenSession::setMode(bool on)
{
    assign(m_mode, on, onModeChanged);
}

void ScreenSession::stop() {}

void ScreenSession::update(const std::vector<std::shared_ptr<Link>> &) {}
