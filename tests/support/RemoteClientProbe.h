#pragma once

// The tests' one way into the connection object: its collaborators as it holds them, for what no
// screen may do or read (drive it with a driver of the test's own, look at the links themselves,
// hand it what a browser would deliver). Screens and programs use RemoteClient's own members.

#include "Kelvor/client/ComputerBrowser.h"
#include "Kelvor/client/LinkPool.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/client/ScreenSession.h"
#include "Kelvor/client/TVSession.h"

#include <memory>
#include <vector>

class RemoteClientProbe {
public:
    // The links, the active one, the pointer statistics; onChanged derives the rows and the state again.
    static LinkPool &pool(RemoteClient &client) { return *client.m_links; }
    static const LinkPool &pool(const RemoteClient &client) { return *client.m_links; }
    // The links open now, in the order they were attached.
    static const std::vector<std::shared_ptr<Link>> &links(const RemoteClient &client)
    {
        return client.m_links->links();
    }
    // The driver, how drivers are made, whether start browses for TVs, TV discovery.
    static TVSession &tv(RemoteClient &client) { return *client.m_tv; }
    // The stream client and where the size the host scales to comes from.
    static ScreenSession &screen(RemoteClient &client) { return *client.m_screen; }
    // The running browser and where each paired computer is announced; onResults is what the
    // browser delivers.
    static ComputerBrowser &browser(RemoteClient &client) { return *client.m_browser; }
    static const ComputerBrowser &browser(const RemoteClient &client) { return *client.m_browser; }
};
