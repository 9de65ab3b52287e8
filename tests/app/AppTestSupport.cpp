/*
 * Sets up a paired loopback host, shows the app's window over a client and drives that window by
 * object name or accessible name. A test normally makes a PairedHost, checks that its host exists,
 * calls pair(), and then passes its client to showApp(). Lookups walk the window's visual tree,
 * and taps wait for a drawn frame before they measure where an item is. What the host received and
 * what the app logged can then be read back.
 */
#include "AppTestSupport.h"

#include "Kelvor/app/KelvorApp.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/LinkSupport.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/input/ContentView.h"
#include "platform/Defaults.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QQuickView>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

namespace apptest {

QString json(const RemoteMessage &message)
{
    return QString::fromUtf8(wireEncoder().encode(message).value_or("(not encodable)"));
}

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

QString freshHostID()
{
    return u"host-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString freshSecret()
{
    // Id128 leaves out braces and dashes, so two UUIDs of 32 hex digits make a secret of 64.
    return QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
}

std::unique_ptr<TestDesktopHost> hostOnFreshLoopback(const QString &id, const QString &secret, const QString &name,
                                                     TestDesktopHost::Options options)
{
    options.secret = secret;
    options.port = controlPort;
    options.id = id;
    options.name = name;
    return TestDesktopHost::onFreshLoopback(options);
}

QUrl pairingLink(const QString &id, const QString &name, const QString &secret, const QHostAddress &address)
{
    QUrl url(u"kelvor://pair"_qs);
    QUrlQuery query;
    for (const auto &[key, value] : {std::pair{u"id"_qs, id}, {u"n"_qs, name}, {u"s"_qs, secret}, {u"p"_qs, u"mac"_qs},
                                     {u"l"_qs, address.toString()}})
        query.addQueryItem(key, value);
    url.setQuery(query);
    return url;
}

// Members are initialised in the order the struct declares them: id and secret must stay ahead of
// host, which is built from them.
PairedHost::PairedHost(const QString &name, TestDesktopHost::Options options)
    : id(freshHostID()), name(name), secret(freshSecret()), host(hostOnFreshLoopback(id, secret, name, std::move(options)))
{
}

PairedHost::~PairedHost()
{
    deleteSecret(id);
}

Computer PairedHost::computer() const
{
    // With no free loopback address host is null and the address stays empty; moveTos() and
    // streamed() have no such check and need a host.
    return {id, name, HostPlatform::mac, {}, {host ? host->address().toString() : QString()}};
}

void PairedHost::pair(std::vector<Computer> before) const
{
    storeSecret(secret, id);
    before.push_back(computer());
    savePairedComputers(before);
    sharedDefaults().setString(selectedComputerIDKey, id);
}

std::vector<Msg::MoveTo> PairedHost::moveTos() const
{
    std::vector<Msg::MoveTo> out;
    for (const auto &d : host->datagrams())
        if (const auto *m = std::get_if<Msg::MoveTo>(&d.message))
            out.push_back(*m);
    return out;
}

QStringList PairedHost::streamed() const
{
    QStringList out;
    for (const auto &r : host->received()) {
        const QString name = caseName(r.message);
        // The case name only decides what is left out; the list holds each remaining message's
        // JSON text.
        if (name != u"ping"_qs && name != u"log"_qs && name != u"keepAlive"_qs)
            out << QString::fromUtf8(r.json);
    }
    return out;
}

std::unique_ptr<KelvorApp> showApp(RemoteClient &client)
{
    // The app keeps a reference to the client, so the client must outlive the returned app.
    auto app = std::make_unique<KelvorApp>([&client]() -> RemoteClient & { return client; });
    if (!app->show())
        return nullptr;
    app->mainScreen()->setVolumeButtonsCapture(nullptr);
    // If either wait fails, returning destroys the app, so a caller gets a running window or null.
    if (!QTest::qWaitForWindowExposed(app->window()) || !test::waitFor([&] { return client.isRunning(); }))
        return nullptr;
    return app;
}

QStringList logLines(const QString &tag)
{
    AppLog::runOnQueue([] {});
    return test::taggedLines(AppLog::directory(), tag);
}

namespace {

// Depth first, parent before children, and the first match wins. Hidden items match too, so
// callers that need a visible one check shown().
QQuickItem *search(QQuickItem *item, const std::function<bool(const QString &)> &matches)
{
    if (!item)
        return nullptr;
    if (matches(item->objectName()))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = search(child, matches))
            return found;
    return nullptr;
}

} // namespace

bool shown(const QQuickItem *item)
{
    if (!item)
        return false;
    // opacity() is the item's own value: a tile at 1 inside a panel at 0 is only caught by walking
    // up. Being scrolled out of view does not count as hidden.
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

QQuickItem *findItem(QQuickWindow &window, const std::function<bool(const QString &)> &matches)
{
    // The content item holds the overlay too, where open popups live.
    return search(window.contentItem(), matches);
}

QQuickItem *findItem(QQuickWindow &window, const QString &name)
{
    return findItem(window, [&](const QString &objectName) { return objectName == name; });
}

QString text(QQuickWindow &window, const QString &name)
{
    QQuickItem *item = findItem(window, name);
    return item ? item->property("text").toString() : u"(no "_qs + name + u')';
}

bool connectingSettled(QQuickWindow &window, bool shown)
{
    QQuickItem *view = findItem(window, u"connectingView"_qs);
    // The comparisons are exact, so a view halfway through its fade, say at 0.6, satisfies neither
    // state. A missing view is never settled, even when asked whether it is gone.
    return view && view->opacity() == (shown ? 1.0 : 0.0) && (!shown || view->scale() == 1.0);
}

namespace {

// Items a model change just made are placed when the window next lays out its frame.
void nextFrame(QQuickWindow &window)
{
    // The spy comes before update() so that the frame cannot be missed. After 2 seconds without
    // one, callers simply carry on.
    QSignalSpy frame(&window, &QQuickWindow::frameSwapped);
    window.update();
    test::waitFor([&] { return frame.count() > 0; }, 2000);
}

bool click(QQuickWindow &window, QQuickItem *item)
{
    if (!item || !shown(item))
        return false;
    // Scene coordinates are the window's own: an unscaled 100 × 40 item at (20, 300) is clicked at
    // (70, 320). True means the click was sent, not that this item took it.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

QQuickItem *searchAccessible(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item))
        if (face->role() != QAccessible::StaticText && face->text(QAccessible::Name) == name)
            return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = searchAccessible(child, name))
            return found;
    return nullptr;
}

// Centres the item in every scroll area around it, as far as each can scroll.
void reveal(QQuickItem *item)
{
    // Goes from the innermost area outwards, so each outer one is measured with the inner
    // scrolling already applied.
    for (QQuickItem *area = item->parentItem(); area; area = area->parentItem()) {
        if (!area->inherits("QQuickFlickable"))
            continue;
        auto *content = area->property("contentItem").value<QQuickItem *>();
        // Measured within the content, so the result does not depend on how far the area is
        // scrolled now.
        const double middle = item->mapToItem(content, QPointF(0, item->height() / 2)).y();
        const double room = std::max(0.0, area->property("contentHeight").toDouble() - area->height());
        // With a height of 600 and content of 2000, room is 1400: a middle at 900 scrolls to 600,
        // one at 100 stops at 0 and one at 1900 stops at 1400. Content shorter than the area gives
        // room 0, which keeps the clamp's bounds in order.
        area->setProperty("contentY", std::clamp(middle - area->height() / 2, 0.0, room));
    }
}

} // namespace

bool tap(QQuickWindow &window, const QString &name)
{
    nextFrame(window);
    return click(window, findItem(window, name));
}

QQuickItem *findAccessible(QQuickItem *root, const QString &name)
{
    return searchAccessible(root, name);
}

bool tapAccessible(QQuickWindow &window, QQuickItem *root, const QString &name)
{
    nextFrame(window);
    QQuickItem *item = findAccessible(root, name);
    if (!item)
        return false;
    reveal(item);
    // Scrolling moved the item, so a second frame is drawn before click() works out its centre.
    nextFrame(window);
    return click(window, item);
}

bool saveScreenshot(QQuickWindow &window, const QString &name)
{
    // The suffix selects PNG; the output folder must already exist, as save() does not create it
    // and returns false.
    return window.grabWindow().save(QStringLiteral(KELVOR_TEST_OUTPUT_DIR) + u'/' + name + u".png"_qs);
}

} // namespace apptest
