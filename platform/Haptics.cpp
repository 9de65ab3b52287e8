/*
 * Keeps two bounded queues of requests, dropping the oldest entry past the limit, while a separate
 * counter goes on rising until clear() resets all three.
 */
#include "platform/Haptics.h"

Haptics &Haptics::shared()
{
    static Haptics instance;
    return instance;
}

void Haptics::prepare(HapticRequest::ImpactStyle style)
{
    m_prepared.push_back(style);
    if (m_prepared.size() > keep)
        m_prepared.pop_front();
}

void Haptics::play(const HapticRequest &request)
{
    ++m_playedCount;
    m_played.push_back(request);
    if (m_played.size() > keep)
        m_played.pop_front();
}

void Haptics::clear()
{
    m_played.clear();
    m_prepared.clear();
    m_playedCount = 0;
}
