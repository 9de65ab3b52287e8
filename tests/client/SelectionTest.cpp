// Selection, pairing links and forgetting, against test hosts on loopback and the real keyring.
#include "ClientTestSupport.h"

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/FoundTV.h"
#include "platform/Defaults.h"
#include "platform/WidgetCenter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace {

using namespace clienttest;

// Items are a list rather than fixed parameters, so a test can leave a key out or spoil one value.
// A different start changes the scheme or the host while the query is built the same way.
QUrl pairingUrl(const QList<std::pair<QString, QString>> &items, const QString &start = u"kelvor://pair"_qs)
{
    QUrl url(start);
    QUrlQuery query;
    query.setQueryItems(items);
    url.setQuery(query);
    return url;
}

// The count is a running total, so tests take a value beforehand and compare differences, not
// absolute numbers.
quint64 reloads()
{
    return WidgetCenter::reloadCount(appGroupID);
}

// The client is held by pointer because its construction has to wait until a test has filled the
// stores. As a fixture member it also outlives the locals of the test body, including the test's
// own handle to the host.
class Selection : public PairedComputerTest {
protected:
    std::unique_ptr<RemoteClient> client;
};

// Follows one link through openLink to the keyring, the stored list, the selection and the
// connection. What is stored and selected is checked as soon as the call returns; the connection
// is made later and has to be waited for.
TEST_F(Selection, APairingLinkStoresSelectsAndConnects)
{
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    host->setAnswersListApps(false);   // a new list would tell the widgets too
    deleteSecret(id);   // the link brings it
    // With another computer already stored, the test can tell adding to the list from replacing
    // it, and the selection has to land on the new entry rather than on the first.
    savePairedComputers({Computer{u"other-"_qs + id, u"Vechi"_qs, HostPlatform::windows, {}, {}}});
    client = std::make_unique<RemoteClient>();
    client->start();
    // Taken after start(), so that a reload during startup is not counted against the link.
    const quint64 before = reloads();

    const QString address = host->address().toString();
    const auto name = client->openLink(pairingUrl(
        {{u"id"_qs, id}, {u"n"_qs, u"Birou"_qs}, {u"s"_qs, secret}, {u"p"_qs, u"mac"_qs}, {u"l"_qs, address}}));
    ASSERT_EQ(name, RemoteClient::OpenedLink{u"Birou"_qs});
    EXPECT_EQ(readSecret(id), secret);
    EXPECT_EQ(client->selectedID(), id);
    EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), id);
    // The new computer goes to the end of the list, and the link's l value becomes its one stored
    // address.
    EXPECT_EQ(client->computers().back(), (Computer{id, u"Birou"_qs, HostPlatform::mac, {}, {address}}));
    EXPECT_EQ(client->targets(), (std::vector<Target>{{u"other-"_qs + id, u"Vechi"_qs, u"pc"_qs, false},
                                                      {id, u"Birou"_qs, u"macbook"_qs, false}}));
    EXPECT_FALSE(client->isTVSelected());
    // Storing the computer and selecting it cost one reload together, not one each.
    EXPECT_EQ(reloads(), before + 1);

    ASSERT_TRUE(test::waitFor([&] { return client->activeID() == u"lan:"_qs + address; }))
        << clientLog().join(u'\n').toStdString();
    EXPECT_EQ(client->activeKind(), LinkKind::local);
    // A link can be active before its round trip has been measured, so the value needs a wait of
    // its own.
    ASSERT_TRUE(test::waitFor([&] { return client->activeRttMs().has_value(); }));
    EXPECT_EQ(client->activeRttMs(), 0);
    EXPECT_EQ(client->state(), RemoteClient::State(RemoteClient::Connected{u"Birou"_qs}));
    EXPECT_EQ(reloads(), before + 1) << "the host's hello changed nothing the widgets show";

    const QStringList lines = clientLog();
    EXPECT_TRUE(lines.contains(u"paired with Birou"_qs));
    EXPECT_TRUE(lines.contains(u"selecting "_qs + id));
    const QString log = wholeLog();
    EXPECT_FALSE(log.contains(secret)) << "the secret never reaches the log";
    EXPECT_FALSE(log.contains(u"kelvor://"_qs)) << "nor the link that carries it";
}

TEST_F(Selection, OpeningTheSelectedComputersLinkAgainTakesTheNewSecret)
{
    // The host was re-paired on the computer: it knows only a new secret, and ours no longer works.
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    const QString address = host->address().toString();
    // Id128 gives 32 hex digits without dashes, so the two together make a secret of 64
    // characters.
    const QString renewed = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    host->setSecret(renewed);
    pair(u"Birou"_qs, {}, {address});
    client = std::make_unique<RemoteClient>();
    client->start();
    // Waiting for a refused handshake proves that the stored secret was tried and failed. Without
    // it, the connection further down would not show that the new secret made the difference.
    ASSERT_TRUE(test::waitFor([&] { return host->failedHandshakes() > 0; }));
    EXPECT_FALSE(client->activeID());

    // The link names the computer that is already selected. Calling select() with that id returns
    // early, so openLink must get past that shortcut for the client to dial again with the renewed
    // secret.
    const auto name = client->openLink(pairingUrl(
        {{u"id"_qs, id}, {u"n"_qs, u"Birou"_qs}, {u"s"_qs, renewed}, {u"p"_qs, u"mac"_qs}, {u"l"_qs, address}}));
    EXPECT_EQ(name, RemoteClient::OpenedLink{u"Birou"_qs});
    EXPECT_EQ(readSecret(id), renewed);
    EXPECT_TRUE(clientLog().contains(u"selecting "_qs + id)) << "the selection steps ran again";
    EXPECT_TRUE(test::waitFor([&] { return client->activeID() == u"lan:"_qs + address; }))
        << clientLog().join(u'\n').toStdString();
    EXPECT_FALSE(wholeLog().contains(renewed));
}

TEST_F(Selection, AnInvalidLinkChangesNothing)
{
    pair(u"Birou"_qs, {}, {});
    client = std::make_unique<RemoteClient>();
    client->start();
    const auto computers = client->computers();
    // The reload count, the log and both signal spies start after start(), so whatever they pick
    // up comes from the refused links.
    const quint64 before = reloads();
    const QStringList logBefore = clientLog();
    QSignalSpy selection(client.get(), &RemoteClient::selectedIDChanged);
    QSignalSpy computerChanges(client.get(), &RemoteClient::computersChanged);

    // This id is stored nowhere beforehand, so a secret found under it could only have come from a
    // link that should have been refused.
    const QString fresh = u"fresh-"_qs + id;
    // QString::left returns the whole string when it is shorter than asked, so this case depends
    // on the fixture's secret having more than 31 characters.
    const QString shortSecret = secret.left(31);
    struct Case {
        const char *what;
        QUrl url;
    };
    // The first five cases spoil one part of the link each: secret, platform, scheme, host or id.
    // The last is a link of another kind, with a secret and no computer data.
    const std::vector<Case> cases{
        {"a secret of 31 characters",
         pairingUrl({{u"id"_qs, fresh}, {u"n"_qs, u"N"_qs}, {u"s"_qs, shortSecret}, {u"p"_qs, u"mac"_qs}})},
        {"an unknown platform",
         pairingUrl({{u"id"_qs, fresh}, {u"n"_qs, u"N"_qs}, {u"s"_qs, secret}, {u"p"_qs, u"linux"_qs}})},
        {"another scheme",
         pairingUrl({{u"id"_qs, fresh}, {u"n"_qs, u"N"_qs}, {u"s"_qs, secret}, {u"p"_qs, u"mac"_qs}}, u"https://pair"_qs)},
        {"another host",
         pairingUrl({{u"id"_qs, fresh}, {u"n"_qs, u"N"_qs}, {u"s"_qs, secret}, {u"p"_qs, u"mac"_qs}}, u"kelvor://pairing"_qs)},
        {"no id", pairingUrl({{u"n"_qs, u"N"_qs}, {u"s"_qs, secret}, {u"p"_qs, u"mac"_qs}})},
        {"the TV pointer's link", pairingUrl({{u"s"_qs, secret}}, u"kelvor://tvcursor"_qs)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(client->openLink(c.url), std::nullopt) << c.what;
        EXPECT_EQ(readSecret(fresh), std::nullopt) << c.what;
    }
    // The client's own list and the stored one are compared separately, since a refused link could
    // change one without the other.
    EXPECT_EQ(client->computers(), computers);
    EXPECT_EQ(loadPairedComputers(), computers);
    EXPECT_EQ(client->selectedID(), id);
    EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), id);
    EXPECT_EQ(reloads(), before);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(computerChanges.count(), 0);
    // The whole client log is compared, so a refused link may not add even a line saying that it
    // was refused.
    EXPECT_EQ(clientLog(), logBefore);
    EXPECT_FALSE(wholeLog().contains(shortSecret));
}

TEST_F(Selection, SelectingTheSelectedDeviceDoesNothingAtAll)
{
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    host->setAnswersListApps(false);   // its answer would reload the widgets at a time of its own
    pair(u"Birou"_qs, {}, {host->address().toString()});
    client = std::make_unique<RemoteClient>();
    client->start();
    // The link must be up before the snapshots below are taken; otherwise the first connection's
    // own log lines and row changes would look like a reaction to select().
    ASSERT_TRUE(test::waitFor([&] { return client->activeID().has_value(); }));
    const auto link = RemoteClientProbe::links(*client).at(0);
    const quint64 before = reloads();
    const QStringList selectedBefore = clientLogStartingWith(u"selecting "_qs);
    const QStringList openedBefore = clientLogStartingWith(u"opening "_qs);
    QSignalSpy selection(client.get(), &RemoteClient::selectedIDChanged);
    QSignalSpy rows(client.get(), &RemoteClient::linkInfosChanged);

    client->select(id);   // returns at once: a reconnection would show in the links right away
    test::drain();
    EXPECT_EQ(reloads(), before);
    EXPECT_EQ(clientLogStartingWith(u"selecting "_qs), selectedBefore);
    EXPECT_EQ(clientLogStartingWith(u"opening "_qs), openedBefore);
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(rows.count(), 0);
    ASSERT_EQ(RemoteClientProbe::links(*client).size(), 1u);
    EXPECT_EQ(RemoteClientProbe::links(*client).at(0), link) << "the link was not closed and dialled again";
    // The host's count covers what the client's view could miss: a second connection would have
    // brought a second handshake.
    EXPECT_EQ(host->handshakes(), 1);

    // Another device is selected in full: stored, its links dropped, the widgets told once.
    client->select(u"nothing-paired"_qs);
    // The id matches no stored device, and select() takes it all the same. With no computer behind
    // it there is nothing to dial, which leaves the client searching without links.
    EXPECT_EQ(client->selectedID(), u"nothing-paired"_qs);
    EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), u"nothing-paired"_qs);
    EXPECT_TRUE(RemoteClientProbe::links(*client).empty());
    EXPECT_EQ(client->state(), RemoteClient::State(RemoteClient::Searching{}));
    EXPECT_EQ(reloads(), before + 1);
    EXPECT_EQ(clientLogStartingWith(u"selecting "_qs).back(), u"selecting nothing-paired"_qs);
}

TEST_F(Selection, ForgettingMovesTheSelectionToTheFirstRemainingTarget)
{
    auto host = hostOnLoopback(hostOptions());
    ASSERT_TRUE(host);
    const QString second = u"second-"_qs + id;
    // The stored order matters, because forgetting falls back to the first target left. The
    // selection is written to the defaults before the client exists, so the client starts out on
    // the first computer.
    savePairedComputers({Computer{id, u"Birou"_qs, HostPlatform::mac, {}, {host->address().toString()}},
                         Computer{second, u"Acasă"_qs, HostPlatform::windows, {}, {}}});
    sharedDefaults().setString(selectedComputerIDKey, id);
    const TVDevice tv{u"tv-"_qs + id, u"Sufragerie"_qs, TVBrand::lg, u"127.9.9.9"_qs};
    savePairedTVs({tv});
    client = std::make_unique<RemoteClient>();
    client->start();
    ASSERT_TRUE(test::waitFor([&] { return client->activeID().has_value(); }));
    quint64 before = reloads();

    // Not the selected one: the lists shrink, the selection and its links stay.
    client->forget(second);
    EXPECT_EQ(client->computers().size(), 1u);
    EXPECT_EQ(client->selectedID(), id);
    EXPECT_TRUE(client->activeID().has_value());
    EXPECT_EQ(reloads(), before + 1);

    // The selected one: its secret goes, its links close, the first remaining target is selected
    // (the selection's reload and the forgetting's own).
    before = reloads();
    // The second computer is already gone, so removing this one empties the computer list and the
    // TV becomes the first target left.
    client->forget(id);
    EXPECT_EQ(readSecret(id), std::nullopt);
    EXPECT_TRUE(client->computers().empty());
    EXPECT_EQ(client->selectedID(), tv.id);
    EXPECT_TRUE(client->isTVSelected());
    EXPECT_EQ(client->selectedName(), tv.name);
    EXPECT_TRUE(RemoteClientProbe::links(*client).empty());
    EXPECT_EQ(client->activeKind(), std::nullopt);
    EXPECT_EQ(reloads(), before + 2);
    // The client has dropped its links by now, but the host notices the closed connection later,
    // hence the wait.
    EXPECT_TRUE(test::waitFor([&] { return host->openConnections() == 0; }));

    // The last one: nothing is selected any more.
    client->forget(tv.id);
    // With no target left the selection is an empty optional, not an empty string or the id of the
    // forgotten TV.
    EXPECT_EQ(client->selectedID(), std::nullopt);
    EXPECT_FALSE(client->isTVSelected());
    EXPECT_TRUE(client->targets().empty());
    EXPECT_TRUE(loadPairedTVs().empty());
}

TEST_F(Selection, AFoundTVKeepsTheIdOfThePairedTVAtItsAddress)
{
    // The known TV is stored first, so its move to the end shows up in the order of the list.
    const TVDevice known{u"tv-"_qs + id, u"Vechi"_qs, TVBrand::samsung, u"192.168.1.20"_qs};
    const TVDevice other{u"tv2-"_qs + id, u"Dormitor"_qs, TVBrand::lg, u"192.168.1.21"_qs};
    savePairedTVs({known, other});
    // start() is not called in this test: adding and selecting TVs works on a client that has only
    // been constructed.
    client = std::make_unique<RemoteClient>();
    const quint64 before = reloads();

    // Same brand and host: the TV keeps its id, takes the found name and moves to the end.
    EXPECT_EQ(client->addTV(FoundTV{u"Sufragerie"_qs, TVBrand::samsung, u"192.168.1.20"_qs}), known.id);
    EXPECT_EQ(client->tvs(), (std::vector<TVDevice>{other, {known.id, u"Sufragerie"_qs, TVBrand::samsung, known.host}}));
    EXPECT_EQ(client->selectedID(), known.id);
    EXPECT_TRUE(client->isTVSelected());
    EXPECT_EQ(reloads(), before + 1);

    // Adding the selected TV again still runs the selection in full.
    client->addTV(FoundTV{u"Sufragerie"_qs, TVBrand::samsung, u"192.168.1.20"_qs});
    EXPECT_EQ(reloads(), before + 2);

    // Another brand at the same host, or the same brand at another host, is another TV.
    for (const FoundTV &found : {FoundTV{u"A"_qs, TVBrand::lg, u"192.168.1.20"_qs},
                                 FoundTV{u"B"_qs, TVBrand::samsung, u"192.168.1.22"_qs}}) {
        const QString added = client->addTV(found);
        // A new id is a UUID in upper case without braces, whereas QUuid::toString gives lower
        // case, so the case has to be changed when the id is made.
        EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_qs)
                        .match(added).hasMatch()) << added.toStdString();
        EXPECT_EQ(client->tvs().back(), (TVDevice{added, found.name, found.brand, found.host}));
        EXPECT_EQ(client->selectedID(), added);
    }
    EXPECT_EQ(loadPairedTVs(), client->tvs());
    // Two stored TVs plus two added ones make four, so the re-added TV left no duplicate and
    // neither new one replaced an old one.
    EXPECT_EQ(client->targets().size(), 4u);
    // A found TV's own id is built from brand and address, so it changes with the address. It is
    // separate from the id that addTV stores.
    EXPECT_EQ(FoundTV({u"x"_qs, TVBrand::androidTV, u"10.0.0.2"_qs}).id(), u"androidTV@10.0.0.2"_qs);
}

} // namespace
