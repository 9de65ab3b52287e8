// The Android TV driver against the test set on loopback: real TLS with client certificates, the
// real keyring for the phone's identity and the TV's credentials.
#include "Kelvor/tv/AndroidTVDriver.h"

#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/tv/AndroidTVMessages.h"
#include "Kelvor/tv/TVCursor.h"
#include "TVTestSupport.h"
#include "TestSupport.h"
#include "core/StoreTestSupport.h"
#include "peers/TestAndroidTV.h"
#include "peers/TestTVCursorApp.h"
#include "platform/MainQueue.h"
#include "platform/MediaClock.h"
#include "platform/MemoryKeychain.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

using Options = TestAndroidTV::Options;
using KeyInject = TestAndroidTV::KeyInject;

// Each key a test sends is expected back as a single inject carrying this value, not as a separate
// press and release.
constexpr quint64 shortPress = 3;

// Flattens a state to one string, so a whole run can be compared as a list. Only a failure carries
// detail, its text. The last branch takes whatever the others leave, so a state type added later
// needs a branch of its own or it would read as "connected".
std::string describe(const TVState &state)
{
    return std::visit(
        [](const auto &s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, TVStates::Failed>)
                return "failed: " + s.text.toStdString();
            else if constexpr (std::is_same_v<T, TVStates::Connecting>)
                return "connecting";
            else if constexpr (std::is_same_v<T, TVStates::WaitingForApproval>)
                return "waitingForApproval";
            else if constexpr (std::is_same_v<T, TVStates::NeedsCode>)
                return "needsCode";
            else
                return "connected";
        },
        state);
}

// Gives the same string that describe() makes of a failure whose text is the description of this
// error; the two prefixes have to stay identical.
std::string failedWith(TVError error)
{
    return "failed: " + description(error).toStdString();
}

using States = std::vector<std::string>;

// One TV, its driver and what the driver reported.
class Harness {
public:
    // The set can fail to start, which leaves tv null and the host empty, so tests check h.tv
    // before anything else. The unique id keeps one harness's stored credentials apart from
    // another's.
    explicit Harness(Options options = {})
        : tv(TestAndroidTV::onFreshLoopback(options))
        , device{test::uniqueId(u"atv"_qs), u"Sufragerie"_qs, TVBrand::androidTV, tv ? tv->host() : QString()}
    {
    }
    // The state callback captures this harness, so the driver is disconnected before the members
    // go. The TV is forgotten here, while the home and the keychain its entries live in still
    // exist.
    ~Harness()
    {
        if (driver)
            driver->disconnect();
        forgetTV(device.id);
    }

    // The callback is set before connect(), because connect() can report states before it returns.
    // A keychain passed in replaces the harness's own for the driver only; it must outlive the
    // test's use of the driver.
    void start(Keychain *identityKeychain = nullptr)
    {
        driver = AndroidTVDriver::create(device, identityKeychain ? *identityKeychain : keychain);
        driver->onState = [this](const TVState &state) { states.push_back(describe(state)); };
        driver->connect();
    }

    // Counts every report since the start, not just new ones: a state seen earlier satisfies it at
    // once. To wait for a second "needsCode", ask for a count of 2.
    bool waitFor(const std::string &state, int count = 1)
    {
        return test::waitFor([&] { return std::count(states.begin(), states.end(), state) >= count; });
    }

    // Replaces what the store holds for this TV. Tests call it before start(), since the stored
    // key decides which port is dialled first.
    void storeCredentials(std::optional<QString> key, std::optional<QByteArray> hash)
    {
        saveTVCredentials(TVCredentials{std::move(key), std::move(hash)}, device.id);
    }

    // Reads the store afresh instead of asking the driver, so it shows what would survive a
    // restart; empty when nothing was stored for the TV.
    std::optional<TVCredentials> credentials() const { return loadTVCredentials(device.id); }

    // Sends a command and waits until the TV has it: everything sent before has arrived too.
    bool roundTrip(TVKey marker = TVKey::home)
    {
        // Taken before the send, so keys the TV already had do not count as the marker's arrival.
        const auto before = tv->keyInjects().size();
        driver->send(TVCommands::Key{marker});
        return test::waitFor([&] { return tv->keyInjects().size() > before; });
    }

    // Declared first and therefore destroyed last: the set and the driver below work inside this
    // home and keychain.
    test::TempHome home;
    test::IsolatedKeychain keychain;
    std::unique_ptr<TestAndroidTV> tv;
    // Has to stay below tv: members are initialised in the order of declaration, and the host is
    // read from the running set.
    TVDevice device;
    std::shared_ptr<AndroidTVDriver> driver;
    // Grows for the whole life of the harness and is never cleared, so comparing it whole also
    // proves that no extra state was reported.
    States states;
};

class AndroidTVDriverTest : public ::testing::Test {
protected:
    // Runs before the test body, so the environment is checked before a harness touches a home, a
    // keychain or a port.
    void SetUp() override { KELVOR_REQUIRE_TEST_ENV(); }
};

// The answer decides what a failed paired connection leads to: a TLS failure starts pairing again,
// a network failure keeps the pairing and reports the TV as unreachable. The alert flag matters
// for a remote close, which counts as TLS with it and as network without it. It needs no harness,
// hence no fixture.
TEST(AndroidTVFailure, OnlyTLSErrorsCount)
{
    using E = QAbstractSocket::SocketError;
    struct Case { const char *name; E error; bool alert; bool tls; };
    const Case cases[] = {
        {"handshake refused (TLS 1.2 alert inside the handshake)", E::SslHandshakeFailedError, false, true},
        {"alert read after the handshake (TLS 1.3)", E::SslInternalError, false, true},
        {"certificate or key the TLS library refused", E::SslInvalidUserDataError, false, true},
        {"the close that follows a fatal alert", E::RemoteHostClosedError, true, true},
        {"the TV closed the connection", E::RemoteHostClosedError, false, false},
        {"connection refused", E::ConnectionRefusedError, false, false},
        {"time-out", E::SocketTimeoutError, false, false},
        {"host not found", E::HostNotFoundError, false, false},
        {"network down", E::NetworkError, false, false},
        {"unknown", E::UnknownSocketError, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isTLSFailure(c.error, c.alert), c.tls);
    }
}

TEST_F(AndroidTVDriverTest, DialsTheRemotePortOnlyWhenPaired)
{
    // The key must equal "paired" exactly, case included. A certificate hash without a key does
    // not count as paired, and neither does "Paired"; both lead to the pairing port.
    struct Case { const char *name; std::optional<TVCredentials> credentials; bool remote; };
    const Case cases[] = {
        {"paired", TVCredentials{u"paired"_qs, std::nullopt}, true},
        {"no credentials", std::nullopt, false},
        {"no key", TVCredentials{std::nullopt, QByteArray(32, 'h')}, false},
        {"another key", TVCredentials{u"Paired"_qs, std::nullopt}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.tv);
        if (c.credentials)
            h.storeCredentials(c.credentials->key, c.credentials->certificateHash);
        h.start();
        // Waits for a session on either port, so that a dial to the wrong one fails the counts
        // below at once instead of running into the time-out.
        ASSERT_TRUE(test::waitFor([&] { return h.tv->remoteSessions() + h.tv->pairingSessions() > 0; }));
        EXPECT_EQ(h.tv->remoteSessions(), c.remote ? 1 : 0);
        EXPECT_EQ(h.tv->pairingSessions(), c.remote ? 0 : 1);
        EXPECT_EQ(h.states.front(), "connecting");
    }
}

TEST_F(AndroidTVDriverTest, FirstPairingStoresThePairingThenPinsTheTV)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    h.start();
    ASSERT_TRUE(h.waitFor("needsCode"));
    EXPECT_EQ(h.states, (States{"connecting", "needsCode"}));
    // These three go out without the person doing anything; 40 joins them only after a code was
    // submitted.
    EXPECT_EQ(h.tv->pairingMessages(), (std::vector<quint64>{10, 20, 30}));

    // Keys pressed meanwhile wait for the remote connection; nothing but pairing goes to the pairing port.
    for (TVKey key : {TVKey::up, TVKey::down, TVKey::ok})
        h.driver->send(TVCommands::Key{key});

    ASSERT_TRUE(h.tv->shownCode());
    // The set shows capitals; typing the code in lower case between blanks and a tab checks that
    // the driver trims it and ignores case before using it.
    h.driver->submitCode(u" \t"_qs + h.tv->shownCode()->toLower() + u"\t "_qs);
    ASSERT_TRUE(h.waitFor("connected"));
    EXPECT_EQ(h.states, (States{"connecting", "needsCode", "connected"}));
    EXPECT_EQ(h.tv->pairingMessages(), (std::vector<quint64>{10, 20, 30, 40}));
    EXPECT_EQ(h.tv->secretsAccepted(), 1);

    // The same certificate on both ports; the features are what the TV offered that we take.
    ASSERT_EQ(h.tv->clientCertificates().size(), 2);
    // The TV knows the phone by this certificate, so a different one on the remote port would be a
    // stranger's, however well the pairing went.
    EXPECT_EQ(h.tv->clientCertificates()[0], h.tv->clientCertificates()[1]);
    EXPECT_EQ(h.tv->clientCertificates()[0], loadAndroidTVIdentity(h.keychain)->certificate);

    // "connected" can be reported before the queued keys have reached the set, so their arrival is
    // waited for separately.
    ASSERT_TRUE(test::waitFor([&] { return h.tv->keyInjects().size() == 3; }));
    // 0x27f & 0x263 is 0x263, because every bit of the second mask is also in the first; so the
    // features configured and those made active come out equal here.
    EXPECT_EQ(h.tv->configuredFeatures(), 0x27fu & 0x263u);
    EXPECT_EQ(h.tv->activeFeatures(), 0x263u);
    // up, down and ok arrive as 19, 20 and 23, in the order they were sent while the code was
    // still being asked for.
    EXPECT_EQ(h.tv->keyInjects(), (std::vector<KeyInject>{{19, shortPress}, {20, shortPress}, {23, shortPress}}));
    EXPECT_EQ(h.credentials(), (TVCredentials{u"paired"_qs, h.tv->certificateHash()}));
    EXPECT_EQ(h.tv->unknownRemoteMessages(), 0);
}

TEST_F(AndroidTVDriverTest, AWrongCodeAsksAgainWithoutClosing)
{
    // typed turns the code on the screen into what the person enters; sent tells whether that
    // entry should get as far as the TV or be stopped by the driver.
    struct Case { const char *name; bool tvRejects; std::function<QString(const QString &)> typed; bool sent; };
    // The first two hex digits are the check byte. Adding one modulo 256 makes it wrong for every
    // code while keeping six characters: "0A" becomes "0b", and "FF" wraps to 0, which is padded
    // to "00". Without the padding the case would test the length instead.
    const auto otherCheckByte = [](const QString &code) {
        const QString check = QString::number((code.left(2).toInt(nullptr, 16) + 1) % 256, 16).rightJustified(2, u'0');
        return check + code.mid(2);
    };
    const Case cases[] = {
        {"the check byte does not match", false, otherCheckByte, false},
        {"five characters", false, [](const QString &code) { return code.left(5); }, false},
        {"seven characters", false, [](const QString &code) { return code + u'0'; }, false},
        {"the TV refuses the secret", true, [](const QString &code) { return code; }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.tv);
        h.tv->setRejectsSecrets(c.tvRejects);
        h.start();
        ASSERT_TRUE(h.waitFor("needsCode"));
        h.driver->submitCode(c.typed(*h.tv->shownCode()));
        // The first "needsCode" is already in the list, so only a second one shows that the driver
        // asked again.
        ASSERT_TRUE(h.waitFor("needsCode", 2));
        EXPECT_EQ(h.states, (States{"connecting", "needsCode", failedWith(TVError::wrongCode), "needsCode"}));
        // Separates the two ways to fail: a bad length or check byte is caught in the driver and
        // the TV never sees a secret, while a well-formed code is refused by the TV itself.
        EXPECT_EQ(h.tv->secretsRefused(), c.sent ? 1 : 0);

        // Still the same connection: the right code now pairs.
        h.tv->setRejectsSecrets(false);
        h.driver->submitCode(*h.tv->shownCode());
        ASSERT_TRUE(h.waitFor("connected"));
        // A reconnect would have made this 2; the retry has to use the session whose code is on
        // the screen.
        EXPECT_EQ(h.tv->pairingSessions(), 1);
        EXPECT_EQ(h.credentials()->key, u"paired"_qs);
    }
}

// Unlike a refused secret, this status ends in a plain refusal with no new request for a code, and
// nothing is stored.
TEST_F(AndroidTVDriverTest, AnotherPairingStatusIsARefusalThatKeepsTheConnection)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    h.tv->setPairingStatus(400);
    h.start();
    ASSERT_TRUE(h.waitFor(failedWith(TVError::refused)));
    EXPECT_EQ(h.states, (States{"connecting", failedWith(TVError::refused)}));
    // Nothing more came of it: the request got no acknowledgement, so nothing else was sent.
    h.tv->setPairingStatus(std::nullopt);
    EXPECT_EQ(h.tv->pairingMessages(), (std::vector<quint64>{10}));
    EXPECT_FALSE(h.credentials().has_value());
}

TEST_F(AndroidTVDriverTest, CodesAreIgnoredUntilTheTVsKeyIsKnownAndOnTheRemoteConnection)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    h.start();
    // Called before the event loop has run, so there is no session to check the code against. It
    // is dropped, neither kept for later nor reported as wrong; a kept code would show as a
    // failure after "needsCode".
    h.driver->submitCode(u"ABCDEF"_qs);   // the TLS session is not up yet
    ASSERT_TRUE(h.waitFor("needsCode"));
    EXPECT_EQ(h.states, (States{"connecting", "needsCode"}));
    h.driver->submitCode(*h.tv->shownCode());
    ASSERT_TRUE(h.waitFor("connected"));

    h.driver->submitCode(u"ABCDEF"_qs);
    // The key's arrival gives the driver time to react to the stray code, so the unchanged lists
    // below mean something.
    ASSERT_TRUE(h.roundTrip());
    EXPECT_EQ(h.states, (States{"connecting", "needsCode", "connected"}));
    EXPECT_EQ(h.tv->pairingMessages(), (std::vector<quint64>{10, 20, 30, 40}));
}

TEST_F(AndroidTVDriverTest, ASwappedTVCertificateFailsOnceAndDoesNotPairAgain)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    MainQueue::Manual queue;   // every dial leaves its time-out here, so a further attempt shows in it
    // The pin is saved before the swap, so it belongs to the certificate the TV no longer
    // presents.
    h.storeCredentials(u"paired"_qs, h.tv->certificateHash());
    h.tv->swapCertificate();
    h.start();
    ASSERT_TRUE(h.waitFor(failedWith(TVError::certificateChanged)));
    // Lets work that is already posted run first; a retry started in reaction to the failure would
    // otherwise be missed by the checks below.
    test::drain();
    EXPECT_EQ(queue.pending(), 0) << "no further attempt is under way";
    EXPECT_EQ(h.states, (States{"connecting", failedWith(TVError::certificateChanged)}));
    EXPECT_EQ(h.tv->pairingSessions(), 0);
    EXPECT_FALSE(h.tv->configuredFeatures().has_value()) << "not a byte of ours reached the other certificate";
    EXPECT_EQ(h.tv->pairingMessages().size(), 0u);
    ASSERT_TRUE(h.credentials());
    // The key stays: a changed certificate is reported, but it does not undo the pairing.
    EXPECT_EQ(h.credentials()->key, u"paired"_qs);
}

// With TLS 1.3 the client can finish its side of the handshake before the TV refuses the
// certificate, so the refusal surfaces later and as a different error than with TLS 1.2. Both must
// lead to the same silent move to pairing.
TEST_F(AndroidTVDriverTest, ARefusedClientCertificatePairsAgainKeepingThePinUntilThen)
{
    struct Case { const char *name; bool tls12Only; };
    const Case cases[] = {
        {"TLS 1.3: the refusal is an alert after the handshake", false},
        {"TLS 1.2: the refusal ends the handshake", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.tls12Only = c.tls12Only;
        Harness h(options);
        ASSERT_TRUE(h.tv);
        const QByteArray pin = h.tv->certificateHash();
        h.storeCredentials(u"paired"_qs, pin);
        h.tv->setRefusesClientCertificate(true);
        h.start();
        ASSERT_TRUE(h.waitFor("needsCode"));
        EXPECT_EQ(h.states, (States{"connecting", "needsCode"})) << "pairing again reports nothing of the refusal";
        EXPECT_GE(h.tv->failedHandshakes(), 1);
        // Only the key is dropped. The pin stays, so the TV is still held to its known certificate
        // while pairing is repeated.
        EXPECT_EQ(h.credentials(), (TVCredentials{std::nullopt, pin}));

        // Has to come before the code: once paired, the driver dials the remote port again, and a
        // further refusal there would send it back to pairing.
        h.tv->setRefusesClientCertificate(false);
        h.driver->submitCode(*h.tv->shownCode());
        ASSERT_TRUE(h.waitFor("connected"));
        EXPECT_EQ(h.credentials(), (TVCredentials{u"paired"_qs, pin}));
    }
}

TEST_F(AndroidTVDriverTest, QueuesTwentyCommandsUntilConnected)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    h.storeCredentials(u"paired"_qs, std::nullopt);
    h.start();
    std::vector<KeyInject> expected;
    // No events are processed between these sends, so all 25 meet a driver that is not connected.
    // With a limit of twenty, indexes 0 to 19 are kept and 20 to 24 are dropped: a full queue
    // refuses the newest command and does not push out the oldest.
    for (int index = 0; index < 25; ++index) {
        const TVKey key = allTVKeys()[std::size_t(index)];
        h.driver->send(TVCommands::Key{key});
        if (index < AndroidTVDriver::queueLimit)
            expected.push_back({quint64(androidKeyCode(key)), shortPress});
    }
    ASSERT_TRUE(h.waitFor("connected"));
    ASSERT_TRUE(h.roundTrip(TVKey::digit9));
    // The marker digit9 arrives as 16, behind the queued keys; sent after "connected", it also
    // shows that the full queue no longer blocks commands.
    expected.push_back({16, shortPress});
    EXPECT_EQ(h.tv->keyInjects(), expected);
    EXPECT_EQ(h.states, (States{"connecting", "connected"})) << "set active and remote start: connected once";
    // The first connection after pairing pins the TV's certificate.
    EXPECT_EQ(h.credentials(), (TVCredentials{u"paired"_qs, h.tv->certificateHash()}));
}

TEST_F(AndroidTVDriverTest, SendsEachCommandAsTheTVExpectsIt)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    h.storeCredentials(u"paired"_qs, std::nullopt);
    h.start();
    ASSERT_TRUE(h.waitFor("connected"));

    // The text sent below must carry these two values back, 4 as its counter and 7 as its field.
    h.tv->sendImeCounters(4, 7);
    h.tv->sendPing(99);
    ASSERT_TRUE(test::waitFor([&] { return !h.tv->pingResponses().empty(); }));   // the counters arrived first
    EXPECT_EQ(h.tv->pingResponses(), (std::vector<quint64>{99}));

    TVApp withLink{u"Netflix"_qs, u"n"_qs, u"https://www.netflix.com/title"_qs, std::nullopt, std::nullopt};
    // Has no link, only the value in the next field, which is no use to this TV: launching it must
    // send nothing.
    TVApp withoutLink{u"Local"_qs, u"l"_qs, std::nullopt, u"local"_qs, std::nullopt};
    h.driver->send(TVCommands::Text{u"Bună"_qs});
    h.driver->send(TVCommands::Launch{withoutLink});
    h.driver->send(TVCommands::Launch{withLink});
    h.driver->send(TVCommands::PointerMove{3, 4});
    h.driver->send(TVCommands::PointerScroll{0, -2});
    h.driver->send(TVCommands::PointerButton{true});
    h.driver->send(TVCommands::PointerClick{});   // no pointer link: the ok key
    ASSERT_TRUE(h.roundTrip(TVKey::back));

    ASSERT_EQ(h.tv->texts().size(), 1u);
    const auto &text = h.tv->texts().front();
    EXPECT_EQ(text.text, u"Bună"_qs);
    EXPECT_EQ(text.counter, 4u);
    EXPECT_EQ(text.field, 7u);
    // The position is the index of the last character, counted in UTF-16 units: "Bună" has 4, so 4
    // - 1 = 3. Counting UTF-8 bytes would give 4, as ă takes two.
    EXPECT_EQ(text.start, 3u);
    EXPECT_EQ(text.end, 3u);
    EXPECT_EQ(h.tv->appLinks(), QStringList{u"https://www.netflix.com/title"_qs});
    // The click gives 23 and the marker 4. The move, the scroll and the button press have no
    // counterpart among the keys and leave no trace.
    EXPECT_EQ(h.tv->keyInjects(), (std::vector<KeyInject>{{23, shortPress}, {4, shortPress}}));
    EXPECT_EQ(h.tv->unknownRemoteMessages(), 0);
}

TEST_F(AndroidTVDriverTest, NetworkFailuresOfThePairedConnectionKeepThePairing)
{
    struct Case { const char *name; std::function<void(TestAndroidTV &)> fault; };
    // The prefix is a base-128 length, where a set high bit means that another byte follows. Six
    // times 80 never ends; 81 80 40 reads as 1 + 0 * 128 + 64 * 16384 = 1048577, one more than 1
    // MiB.
    const Case cases[] = {
        {"the TV closes the connection", [](TestAndroidTV &tv) { tv.closeConnections(); }},
        {"a length prefix of six bytes", [](TestAndroidTV &tv) { tv.sendRemoteRaw(QByteArray::fromHex("808080808080")); }},
        {"a message over the size limit", [](TestAndroidTV &tv) { tv.sendRemoteRaw(QByteArray::fromHex("818040")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        ASSERT_TRUE(h.tv);
        h.storeCredentials(u"paired"_qs, h.tv->certificateHash());
        h.start();
        ASSERT_TRUE(h.waitFor("connected"));
        c.fault(*h.tv);
        ASSERT_TRUE(h.waitFor(failedWith(TVError::unreachable)));
        EXPECT_EQ(h.states, (States{"connecting", "connected", failedWith(TVError::unreachable)}));
        EXPECT_EQ(h.credentials(), (TVCredentials{u"paired"_qs, h.tv->certificateHash()}));
        // A broken stream is not a refused certificate, so the driver must not answer it by
        // pairing again.
        EXPECT_EQ(h.tv->pairingSessions(), 0);
    }
}

TEST_F(AndroidTVDriverTest, ATVThatIsNotThereKeepsThePairing)
{
    struct Case { const char *name; bool listening; };
    const Case cases[] = {
        {"connection refused", false},
        // Accepts TCP and never answers the TLS handshake; the connection time-out ends it.
        {"no TLS answer", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::IsolatedKeychain keychain;
        MediaClock::Manual clock;
        MainQueue::Manual queue;
        QTcpServer silent;
        const QHostAddress address(u"127.0.0."_qs + QString::number(100 + int(&c - cases)));
        TVDevice device{test::uniqueId(u"atv"_qs), u"TV"_qs, TVBrand::androidTV, address.toString()};
        // Only the silent case listens; in the other the port stays closed, so the system itself
        // refuses the connection.
        if (c.listening && !silent.listen(address, AndroidTVDriver::remotePort))
            GTEST_SKIP() << "port taken";
        saveTVCredentials(TVCredentials{u"paired"_qs, QByteArray(32, 'p')}, device.id);
        States states;
        const auto driver = AndroidTVDriver::create(device, keychain);
        driver->onState = [&](const TVState &state) { states.push_back(describe(state)); };
        driver->connect();
        if (c.listening) {
            // The TCP connection must be up before the clock moves, or the time-out would be
            // tested against a dial that had not got through yet.
            ASSERT_TRUE(test::waitFor([&] { return silent.hasPendingConnections(); }));
            // Stops a hundredth of a second short of the limit, so a time-out that fires early
            // shows as a second state; the next step of 0.01 reaches it exactly.
            clock.advance(AndroidTVDriver::connectTimeout - 0.01);
            queue.runDue();
            test::drain();
            EXPECT_EQ(states, States{"connecting"}) << "still waiting just before the time-out";
            clock.advance(0.01);
            queue.runDue();
        }
        ASSERT_TRUE(test::waitFor([&] { return states.size() == 2; }));
        EXPECT_EQ(states, (States{"connecting", failedWith(TVError::unreachable)}));
        // The pin here matches no real certificate, which does not matter: neither case gets as
        // far as a TLS certificate.
        EXPECT_EQ(loadTVCredentials(device.id), (TVCredentials{u"paired"_qs, QByteArray(32, 'p')}));
        driver->disconnect();
        forgetTV(device.id);
    }
}

TEST_F(AndroidTVDriverTest, NothingIsReportedAfterDisconnect)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    MainQueue::Manual queue;   // every dial leaves its time-out here, so a new attempt shows in it
    h.start();
    ASSERT_TRUE(h.waitFor("needsCode"));
    h.driver->disconnect();
    ASSERT_TRUE(test::waitFor([&] { return h.tv->pairingSessions() == 1; }));
    h.tv->closeConnections();
    // The code is the right one, so only the disconnect can keep it from being sent; message 40
    // must be absent below.
    h.driver->submitCode(*h.tv->shownCode());
    test::drain();
    EXPECT_EQ(queue.pending(), 0) << "nothing dialled after disconnect";
    EXPECT_EQ(h.states, (States{"connecting", "needsCode"}));
    EXPECT_EQ(h.tv->pairingMessages(), (std::vector<quint64>{10, 20, 30}));
}

TEST_F(AndroidTVDriverTest, WithoutAnIdentityNothingIsDialled)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    MemoryKeychain broken;
    // Every operation fails, so an identity can be neither read nor stored.
    broken.fault = [](MemoryKeychain::Operation, const Keychain::Item &) { return Keychain::Status::other; };
    MainQueue::Manual queue;   // a dial would leave its time-out here
    h.start(&broken);
    // Compared without waiting: the failure is reported before connect() returns, as no network is
    // involved.
    EXPECT_EQ(h.states, (States{"connecting", "failed: Nu pot crea certificatul telefonului."}));
    test::drain();
    EXPECT_EQ(queue.pending(), 0) << "nothing dialled";
    EXPECT_EQ(h.tv->pairingSessions() + h.tv->remoteSessions() + h.tv->failedHandshakes(), 0);
}

// The command-line form: pairs through the code it prints and prints the keys it gets.
TEST_F(AndroidTVDriverTest, TheTestSetAsAProgramPrintsWhatItSees)
{
    test::TempHome home;
    test::IsolatedKeychain keychain;
    const QString address = u"127.0.0.110"_qs;
    QProcess peer;
    peer.start(QStringLiteral(KELVOR_ANDROID_TV_PEER), {u"--listen"_qs, address});
    ASSERT_TRUE(peer.waitForStarted());
    QByteArray output;
    QObject::connect(&peer, &QProcess::readyReadStandardOutput, &peer, [&] { output += peer.readAllStandardOutput(); });
    QByteArray errors;
    // The output is collected across reads, since the word may arrive in pieces. Dialling before
    // the set listens would end in a refused connection.
    ASSERT_TRUE(test::waitFor([&] { return (errors += peer.readAllStandardError()).contains("listening"); }, 30000))
        << "the set did not start";

    const TVDevice device{test::uniqueId(u"atv"_qs), u"TV"_qs, TVBrand::androidTV, address};
    States states;
    const auto driver = AndroidTVDriver::create(device, keychain);
    driver->onState = [&](const TVState &state) { states.push_back(describe(state)); };
    driver->connect();
    const QRegularExpression code(u"\"code\":\"([0-9A-F]{6})\""_qs);
    ASSERT_TRUE(test::waitFor([&] { return code.match(QString::fromUtf8(output)).hasMatch(); }));
    driver->submitCode(code.match(QString::fromUtf8(output)).captured(1));
    // The driver's own report is waited for, because the key must go out on the remote connection
    // and not during pairing.
    ASSERT_TRUE(test::waitFor([&] { return std::count(states.begin(), states.end(), "connected") == 1; }));
    driver->send(TVCommands::Key{TVKey::volumeUp});
    ASSERT_TRUE(test::waitFor([&] { return output.contains(R"("keyInject":24)"); }));
    EXPECT_TRUE(output.contains(R"("client":"Kelvor")"));

    // Comes before the kill, so the driver does not see the set vanish and report a failure.
    driver->disconnect();
    forgetTV(device.id);
    peer.kill();
    peer.waitForFinished();
}

// The pointer app on the same TV, paired through its secret in the keyring.
TEST_F(AndroidTVDriverTest, WithAPointerSecretThePointerGoesThroughThePointerApp)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    const QByteArray secret = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // Listens on the set's own address, since the driver looks for the pointer app on the host of
    // its TV.
    TestTVCursorApp app({.secret = secret, .listen = QHostAddress(h.tv->host())});
    ASSERT_TRUE(app.listen());
    // The same 16 bytes as above in unpadded base64url. The last byte, ff, becomes "_w", which the
    // standard alphabet would write with a slash.
    storeSecret(u"ABEiM0RVZneImaq7zN3u_w"_qs, TVCursor::secretAccount(h.device.id), h.keychain);
    h.storeCredentials(u"paired"_qs, std::nullopt);
    h.start();
    std::vector<bool> cursorChanges;
    QStringList apps;
    h.driver->onCursorChange = [&](bool ready) { cursorChanges.push_back(ready); };
    h.driver->onForegroundApp = [&](const QString &name) { apps << name; };
    ASSERT_TRUE(h.waitFor("connected"));
    // The pointer link comes up on its own schedule, so "connected" alone does not mean the
    // pointer can be used.
    ASSERT_TRUE(test::waitFor([&] { return h.driver->cursorReady(); }));
    EXPECT_EQ(cursorChanges, std::vector<bool>{true});

    h.driver->send(TVCommands::PointerMove{3, -4.5});
    h.driver->send(TVCommands::PointerScroll{0, -2});
    h.driver->send(TVCommands::PointerButton{true});
    h.driver->send(TVCommands::PointerButton{false});
    h.driver->send(TVCommands::PointerClick{});   // a ready pointer clicks; no ok key
    ASSERT_TRUE(test::waitFor([&] { return app.frames().size() == 5; }));
    std::vector<int> types;
    for (const auto &frame : app.frames())
        types.push_back(frame.type);
    // Follows the order of the sends: move 1, scroll 5, button down 3, button up 4, click 2.
    EXPECT_EQ(types, (std::vector<int>{1, 5, 3, 4, 2}));
    EXPECT_EQ(std::pair(app.frames()[0].x, app.frames()[0].y), std::pair(3.0, -4.5));
    ASSERT_TRUE(h.roundTrip(TVKey::back));
    // Only the marker: with the link ready, the click must not also arrive as the ok key, 23.
    EXPECT_EQ(h.tv->keyInjects(), (std::vector<KeyInject>{{4, shortPress}}));

    // What the pointer app reports: a key for the TV, the foreground app for the owner.
    app.sendApp("com.google.android.youtube.tv");
    app.sendKey(24);
    ASSERT_TRUE(test::waitFor([&] { return h.tv->keyInjects().size() == 2; }));
    // The key reported by the pointer app is passed on to the TV over the remote connection, as if
    // it had been sent here.
    EXPECT_EQ(h.tv->keyInjects().back(), (KeyInject{24, shortPress}));
    EXPECT_EQ(apps, QStringList{u"com.google.android.youtube.tv"_qs});

    h.driver->disconnect();
    EXPECT_FALSE(h.driver->cursorReady());
    // The loss of the pointer is still reported on disconnect, once, although TV states are not
    // reported after it.
    EXPECT_EQ(cursorChanges, (std::vector<bool>{true, false}));
    ASSERT_TRUE(test::waitFor([&] { return app.openConnections() == 0; })) << "stopped with the driver";
}

TEST_F(AndroidTVDriverTest, ATooShortPointerSecretGivesNoPointerLink)
{
    Harness h;
    ASSERT_TRUE(h.tv);
    TestTVCursorApp app({.secret = QByteArray(12, 'k'), .listen = QHostAddress(h.tv->host())});
    ASSERT_TRUE(app.listen());
    // The app holds the same secret, "kkk" being "a2tr" four times over, so a mismatch cannot be
    // the reason for the missing link; only the length can.
    storeSecret(u"a2tra2tra2tra2tr"_qs, TVCursor::secretAccount(h.device.id), h.keychain);   // 12 bytes
    h.storeCredentials(u"paired"_qs, std::nullopt);
    h.start();
    ASSERT_TRUE(h.waitFor("connected"));
    h.driver->send(TVCommands::PointerMove{1, 1});
    h.driver->send(TVCommands::PointerClick{});
    ASSERT_TRUE(h.roundTrip(TVKey::back));
    // As with no secret at all: the move is dropped and the click falls back to the ok key, 23.
    EXPECT_EQ(h.tv->keyInjects(), (std::vector<KeyInject>{{23, shortPress}, {4, shortPress}}));
    // The link is not even tried, so the app sees no connection rather than a failed one.
    EXPECT_EQ(app.connections(), 0);
}

} // namespace
