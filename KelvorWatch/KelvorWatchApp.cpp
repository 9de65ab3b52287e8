/*
 * Builds the watch app's link, page models and window on demand and owns them all. show() makes
 * both models over the one link, hands them to the window as initial properties and then loads the
 * QML from the program's resources. The window borrows the models by raw pointer, so they must
 * exist before it loads and outlive it.
 */
#include "KelvorWatch/KelvorWatchApp.h"

#include "KelvorWatch/DevicesPage.h"
#include "KelvorWatch/TrackpadPage.h"
#include "KelvorWatch/WatchLink.h"
#include "platform/WatchSession.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// With a statically linked plugin nothing else here refers to it, so without this the linker could
// leave it out.
Q_IMPORT_QML_PLUGIN(Kelvor_WatchPlugin)

KelvorWatchApp::KelvorWatchApp(WatchSession *session)
    : m_session(session ? session : &WatchSession::defaultSession(WatchSession::Role::watch))
{
}

KelvorWatchApp::~KelvorWatchApp()
{
    // The pages' items call into the models: the window goes first.
    m_window.reset();
}

WatchLink &KelvorWatchApp::link()
{
    if (!m_link)
        m_link = std::make_unique<WatchLink>(*m_session);
    return *m_link;
}

bool KelvorWatchApp::show()
{
    if (m_window)
        return true;
    m_trackpad = std::make_unique<TrackpadPage>(link());
    m_devices = std::make_unique<DevicesPage>(link());

    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(u"Kelvor Watch"_qs);
    m_window->setColor(Qt::black);
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties are applied while the root object is created, so they must be set before
    // setSource.
    m_window->setInitialProperties({{u"trackpad"_qs, QVariant::fromValue(m_trackpad.get())},
                                    {u"devices"_qs, QVariant::fromValue(m_devices.get())}});
    m_window->setSource(QUrl(u"qrc:/Kelvor/Watch/KelvorWatch.qml"_qs));
    // A qrc source loads synchronously, so the status is already final here.
    if (m_window->status() != QQuickView::Ready || !m_window->rootObject()) {
        for (const auto &error : m_window->errors())
            std::fprintf(stderr, "kelvor-watch: %s\n", qPrintable(error.toString()));
        return false;
    }
    m_window->resize(width, height);
    m_window->show();
    return true;
}
