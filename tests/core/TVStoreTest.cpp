/*
 * Checks what the stores for paired TVs, paired computers and TV credentials keep, refuse and give
 * back, and how the two device lists merge into targets. The list tests write through the shared
 * defaults under a temporary home and compare the whole list, so they count on that home starting
 * out empty. Credentials go to the secret store instead, so those tests first require the test
 * environment, work under a unique id and remove what they added. Where a write fails, the calls
 * report nothing to the test, which looks at the stored list and the log lines.
 */
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/Targets.h"

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/SecretStore.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/Defaults.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using test::mac;
using test::tv;
using test::windowsPC;

// Keeps the stored order and any duplicates, so one comparison checks membership, order and count
// together.
QStringList ids(const std::vector<TVDevice> &tvs)
{
    QStringList list;
    for (const auto &device : tvs)
        list << device.id;
    return list;
}

TEST(PairedTVs, WritesTheSharedJsonForm)
{
    test::TempHome home;
    savePairedTVs({TVDevice{u"t1"_qs, u"Sufragerie"_qs, TVBrand::androidTV, u"10.0.0.9"_qs}});
    const auto blob = sharedDefaults().data(pairedTVsKey);
    ASSERT_TRUE(blob);
    // Both sides are parsed before comparing, so key order and spacing do not matter, while a
    // missing, extra or renamed key still fails.
    EXPECT_EQ(QJsonDocument::fromJson(*blob),
              QJsonDocument::fromJson(R"([{"id":"t1","name":"Sufragerie","brand":"androidTV","host":"10.0.0.9"}])"));
}

TEST(PairedTVs, LoadsTheRecordsItCanRead)
{
    struct Case { const char *name; QByteArray stored; QStringList ids; };
    // A record that cannot be read costs only itself: with the unknown brand on b, a still loads.
    // A top level that is not an array gives an empty list, even when the object would be a valid
    // record.
    const Case cases[] = {
        {"two TVs", R"([{"id":"a","name":"A","brand":"lg","host":"h"},{"id":"b","name":"B","brand":"samsung","host":"h"}])",
         {u"a"_qs, u"b"_qs}},
        {"one with an unknown brand is skipped",
         R"([{"id":"a","name":"A","brand":"lg","host":"h"},{"id":"b","name":"B","brand":"x","host":"h"}])", {u"a"_qs}},
        {"one without host is skipped", R"([{"id":"a","name":"A","brand":"lg"},{"id":"b","name":"B","brand":"lg","host":"h"}])",
         {u"b"_qs}},
        {"an element that is no object", R"([1])", {}},
        {"no array", R"({"id":"a","name":"A","brand":"lg","host":"h"})", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own home, so the bytes stored by one row cannot reach the next.
        test::TempHome home;
        sharedDefaults().setData(pairedTVsKey, c.stored);
        EXPECT_EQ(ids(loadPairedTVs()), c.ids);
        // Loading must not write back the shortened list, or the records it skipped would be lost
        // for good. The stored bytes stay exactly as they were.
        EXPECT_EQ(sharedDefaults().data(pairedTVsKey), c.stored);
    }
}

// Remembering a known id drops the old record and appends the new one: A, B, C with a new B
// becomes A, C, B, and an unknown D then simply goes last.
TEST(PairedTVs, RememberReplacesAndMovesToTheEnd)
{
    test::TempHome home;
    for (const auto &id : {u"A"_qs, u"B"_qs, u"C"_qs})
        rememberTV(tv(id));
    const TVDevice newB{u"B"_qs, u"Dormitor"_qs, TVBrand::samsung, u"10.0.0.33"_qs};
    rememberTV(newB);
    EXPECT_EQ(ids(loadPairedTVs()), (QStringList{u"A"_qs, u"C"_qs, u"B"_qs}));
    // Compares the whole record, since the ids alone would not show whether the new name, brand
    // and host were taken over.
    EXPECT_EQ(loadPairedTVs().back(), newB);
    rememberTV(tv(u"D"_qs));
    EXPECT_EQ(ids(loadPairedTVs()), (QStringList{u"A"_qs, u"C"_qs, u"B"_qs, u"D"_qs}));
}

TEST(PairedTVs, PairedTVFindsTheFirstWithTheId)
{
    test::TempHome home;
    // Saving a list keeps duplicate ids, unlike rememberTV, so the lookup needs a rule for them:
    // the first in stored order wins.
    savePairedTVs({tv(u"a"_qs, u"first"_qs), tv(u"b"_qs), tv(u"a"_qs, u"second"_qs)});
    EXPECT_EQ(pairedTV(std::nullopt), std::nullopt);
    EXPECT_EQ(pairedTV(u"a"_qs)->name, u"first"_qs);
    EXPECT_EQ(pairedTV(u"zz"_qs), std::nullopt);
}

TEST(PairedTVs, AListThatCannotBeEncodedLeavesTheStoredOneAndIsLogged)
{
    test::TempHome home;
    savePairedTVs({tv(u"a"_qs), tv(u"b"_qs)});
    // 0xDC00 is the second half of a surrogate pair standing alone, which is not valid Unicode
    // text. One such name makes the whole list unencodable, so nothing of it is written.
    savePairedTVs({tv(u"a"_qs), tv(u"b"_qs, u"bad "_qs + QChar(0xDC00))});
    EXPECT_EQ(ids(loadPairedTVs()), (QStringList{u"a"_qs, u"b"_qs}));
    // Both lists have the ids a and b, so it is the log line that tells a refused write from an
    // accepted one.
    EXPECT_EQ(test::logLinesWith(u"TVStore: cannot encode the paired TVs"_qs).size(), 1);
    // The other half of a pair, this time through rememberTV. The id c is new, so its absence
    // below shows directly that the stored list was kept.
    rememberTV(tv(u"c"_qs, QString(QChar(0xD800))));
    EXPECT_EQ(ids(loadPairedTVs()), (QStringList{u"a"_qs, u"b"_qs}));
}

TEST(SharedStoreWrites, AWriteThatFailsIsLoggedByItsStore)
{
    test::TempHome home;
    // The container is there, its defaults cannot be written.
    ASSERT_TRUE(test::blockFolder(home.path() + u"/group.com.zentu.kelvor/Library/Preferences"_qs));

    // Neither call reports the failure to its caller. It shows in the list that stays empty and in
    // one log line per store, each naming its own key.
    rememberTV(tv(u"a"_qs));
    savePairedComputers({mac(u"m"_qs)});
    EXPECT_TRUE(loadPairedTVs().empty());
    EXPECT_EQ(test::logLinesWith(u"TVStore: cannot write pairedTVs"_qs).size(), 1);
    EXPECT_EQ(test::logLinesWith(u"PairedComputers: cannot write pairedComputers"_qs).size(), 1);
}

TEST(Targets, ComputersFirstThenTVsWithTheirSymbols)
{
    test::TempHome home;
    savePairedComputers({mac(u"m"_qs, u"MacBook"_qs), windowsPC(u"w"_qs, u"Birou"_qs)});
    savePairedTVs({tv(u"t"_qs, u"Sufragerie"_qs)});
    // Computers keep their saved order, then come the TVs. The symbol follows the kind of device,
    // and the last field is true for the TV alone.
    EXPECT_EQ(allTargets(), (std::vector<Target>{
                                {u"m"_qs, u"MacBook"_qs, u"macbook"_qs, false},
                                {u"w"_qs, u"Birou"_qs, u"pc"_qs, false},
                                {u"t"_qs, u"Sufragerie"_qs, u"tv"_qs, true},
                            }));
}

TEST(Targets, CurrentTargetFallsBack)
{
    struct Case { const char *name; std::vector<Computer> computers; std::vector<TVDevice> tvs;
                  std::optional<QString> selected; std::optional<QString> current; };
    // The selected id wins if a computer or a TV still has it, otherwise the first computer is
    // taken, then the first TV, then nothing. Ids are case-sensitive: b does not match the
    // computer B, so the choice falls back to a.
    const Case cases[] = {
        {"nothing paired", {}, {}, u"a"_qs, std::nullopt},
        {"nothing selected gives the first", {mac(u"a"_qs)}, {tv(u"t"_qs)}, std::nullopt, u"a"_qs},
        {"a selected TV", {mac(u"a"_qs)}, {tv(u"t"_qs)}, u"t"_qs, u"t"_qs},
        {"a forgotten device gives the first computer", {mac(u"a"_qs), mac(u"b"_qs)}, {tv(u"t"_qs)}, u"gone"_qs,
         u"a"_qs},
        {"only TVs: the first TV", {}, {tv(u"t"_qs), tv(u"u"_qs)}, u"gone"_qs, u"t"_qs},
        {"ids compare exactly", {mac(u"a"_qs), mac(u"B"_qs)}, {}, u"b"_qs, u"a"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        // Has to come after the home is made, since the devices and the selection are stored
        // inside it.
        test::storeDevices(c.computers, c.tvs, c.selected);
        EXPECT_EQ(test::idOf(currentTarget()), c.current);
    }
}

// The ones below keep credentials in the Secret Service of the test environment.

TEST(TVCredentialsStore, RoundTripsThroughTheSecretStore)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString id = test::uniqueId(u"tv"_qs);
    const QByteArray hash = QByteArray::fromHex("00ff10ee20dd30cc40bb50aa60997088800f1e2d3c4b5a69788796a5b4c3d2e1");
    struct Case { const char *name; TVCredentials credentials; };
    // The rows run in turn under one id, so each save must replace the former entry whole: the
    // hash of the second row may not survive into the third. Empty credentials load as an empty
    // value, not as absent.
    const Case cases[] = {
        {"only a key", {u"client-key"_qs, std::nullopt}},
        {"key and hash", {u"paired"_qs, hash}},
        {"nothing", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        saveTVCredentials(c.credentials, id);
        EXPECT_EQ(loadTVCredentials(id), c.credentials);
    }
    // Kept under "tv:" + id, in the shared variant.
    EXPECT_EQ(readSecret(u"tv:"_qs + id), u"{}"_qs);
    forgetTV(id);
    EXPECT_EQ(loadTVCredentials(id), std::nullopt);
}

TEST(TVCredentialsStore, UndecodableCredentialsAreAbsent)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString id = test::uniqueId(u"tv"_qs);
    storeSecret(u"not json"_qs, u"tv:"_qs + id);
    EXPECT_EQ(loadTVCredentials(id), std::nullopt);
    // Valid JSON this time, with a hash text that cannot be decoded. The whole entry then counts
    // as absent, instead of loading as credentials without a hash.
    storeSecret(u"{\"certificateHash\":\"@@\"}"_qs, u"tv:"_qs + id);
    EXPECT_EQ(loadTVCredentials(id), std::nullopt);
    forgetTV(id);
}

TEST(TVCredentialsStore, ForgetRemovesTheTVAndBothVariantsOnly)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const QString id = test::uniqueId(u"tv"_qs);
    rememberTV(tv(u"other"_qs));
    rememberTV(tv(id));
    Keychain &keychain = Keychain::system();
    // Both variants are added directly through the keychain, because saving credentials writes the
    // shared one only.
    for (bool shared : {true, false})
        ASSERT_EQ(keychain.add(secretQuery(u"tv:"_qs + id, shared), "{}"), Keychain::Status::success);
    ASSERT_EQ(keychain.add(secretQuery(u"tvcursor."_qs + id, true), "pointer"), Keychain::Status::success);
    sharedDefaults().setString(selectedComputerIDKey, id);

    forgetTV(id);

    EXPECT_EQ(ids(loadPairedTVs()), QStringList{u"other"_qs});
    for (bool shared : {true, false})
        EXPECT_EQ(keychain.copy(secretQuery(u"tv:"_qs + id, shared), nullptr), Keychain::Status::notFound);
    EXPECT_EQ(readSecret(u"tvcursor."_qs + id), u"pointer"_qs);   // the pointer link's secret is not ours
    EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), id);   // nor is the selection
    // forgetTV leaves this entry alone, so the test has to remove it itself.
    deleteSecret(u"tvcursor."_qs + id);

    forgetTV(u"never-paired"_qs);   // harmless, and saves the list unchanged
    EXPECT_EQ(ids(loadPairedTVs()), QStringList{u"other"_qs});
}

} // namespace
