#pragma once

// What the app's tests share: messages as wire JSON, a paired test desktop host and the lines one
// file logged.

#include "Kelvor/app/TVSearch.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/RemoteMessage.h"
#include "peers/TestDesktopHost.h"

#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

class KelvorApp;
class QPointingDevice;
class QQuickItem;
class QQuickWindow;
class QUrl;
class RemoteClient;

namespace apptest {

// The message as it goes on the wire.
QString json(const RemoteMessage &message);

// A test host's id and secret of its own: parallel tests share the keyring, so each pairs its own
// account.
// The touch screen the tests' synthetic touches come from, made once.
QPointingDevice *touchScreen();
QString freshHostID();
QString freshSecret();
// A test desktop host of that id, secret and name on a loopback address of its own, since the app
// dials the fixed control port; the other options stay as given. None when no address is free.
std::unique_ptr<TestDesktopHost> hostOnFreshLoopback(const QString &id, const QString &secret, const QString &name,
                                                     TestDesktopHost::Options options = {});
// The link a desktop host shows: kelvor://pair?id=…&n=…&s=…&p=mac&l=<its address>
QUrl pairingLink(const QString &id, const QString &name, const QString &secret, const QHostAddress &address);

// A test desktop host on a loopback address of its own, already paired: stored among the paired
// computers, its secret in the keyring (of scripts/test-env), as an earlier pairing leaves it.
// Parallel tests share the keyring, so each has an account of its own, deleted at the end.
struct PairedHost {
    explicit PairedHost(const QString &name = u"Birou"_qs, TestDesktopHost::Options options = {});
    ~PairedHost();
    PairedHost(const PairedHost &) = delete;
    PairedHost &operator=(const PairedHost &) = delete;

    Computer computer() const;
    // Stores it (after the computers given) and selects it.
    void pair(std::vector<Computer> before = {}) const;
    // What reached it on its motion port.
    std::vector<Msg::MoveTo> moveTos() const;
    // The case names of what reached it on its stream, keep-alive traffic left out.
    QStringList streamed() const;

    QString id, name, secret;
    std::unique_ptr<TestDesktopHost> host;
};

// The app's window shown over this client, exposed and with the client running; none when it could
// not be shown. Its volume buttons stay with the user: the shared capture would follow the sound
// server's default output, which other tests' programs move too.
std::unique_ptr<KelvorApp> showApp(RemoteClient &client);

// The messages of the lines that the given tag logged so far (without time, source and tag).
QStringList logLines(const QString &tag);

// The item of the window with this object name, wherever it sits (popups and loaded panels too).
QQuickItem *findItem(QQuickWindow &window, const QString &name);
QQuickItem *findItem(QQuickWindow &window, const std::function<bool(const QString &)> &matches);
// Whether the item is there and it and everything above it is shown.
bool shown(const QQuickItem *item);
// The text of the item with this object name, or a note that it is not there.
QString text(QQuickWindow &window, const QString &name);
// The connecting view in full, or gone, once its transition is over.
bool connectingSettled(QQuickWindow &window, bool shown);
// A click (as one finger would tap) in the middle of the item; false when it is not there or not shown.
bool tap(QQuickWindow &window, const QString &name);
// The item below `root` that accessibility announces by this name and a user can act on (a
// static text of the same words does not count).
QQuickItem *findAccessible(QQuickItem *root, const QString &name);
// Scrolls that item into its scroll area's view, then taps it as tap does; false when it is not
// there or not shown.
bool tapAccessible(QQuickWindow &window, QQuickItem *root, const QString &name);
// The window as it is drawn now, saved in the build folder under this name (".png" added).
bool saveScreenshot(QQuickWindow &window, const QString &name);

// Discovery with a fixed list, whose brand answers the test gives.
class FixedTVSearch : public TVSearch {
public:
    std::vector<FoundTV> found() const override { return list; }
    void detectTVBrand(const QString &, std::function<void(std::optional<TVBrand>)> completion) override
    {
        pending = std::move(completion);
    }
    std::vector<FoundTV> list;
    std::function<void(std::optional<TVBrand>)> pending;
};

} // namespace apptest
