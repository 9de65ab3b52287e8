#pragma once

// The watch app: its one link to the phone, made the first time the app needs it, and one
// watch-sized window with two pages paged vertically, the trackpad first, then the devices.

#include <memory>

class DevicesPage;
class QQuickView;
class TrackpadPage;
class WatchLink;
class WatchSession;

class KelvorWatchApp {
public:
    // The window's size, a watch's screen in points.
    static constexpr int width = 198;
    static constexpr int height = 242;

    // Over the program's watch session unless a test gives one of its own.
    explicit KelvorWatchApp(WatchSession *session = nullptr);
    ~KelvorWatchApp();
    KelvorWatchApp(const KelvorWatchApp &) = delete;
    KelvorWatchApp &operator=(const KelvorWatchApp &) = delete;

    // Builds and shows the window; false when the pages could not be loaded.
    bool show();

    WatchLink &link();
    TrackpadPage *trackpadPage() const { return m_trackpad.get(); }
    DevicesPage *devicesPage() const { return m_devices.get(); }
    QQuickView *window() const { return m_window.get(); }

private:
    WatchSession *m_session;
    std::unique_ptr<WatchLink> m_link;
    std::unique_ptr<TrackpadPage> m_trackpad;
    std::unique_ptr<DevicesPage> m_devices;
    std::unique_ptr<QQuickView> m_window;
};
