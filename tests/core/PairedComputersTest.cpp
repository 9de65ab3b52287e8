/*
 * Exercises the list of paired computers, kept as one JSON value in the shared defaults, together
 * with the selected id stored beside it and the secrets kept under the computers' ids. Tests write
 * through savePairedComputers, rememberComputer or the raw key, then read back through
 * loadPairedComputers, currentComputer or the key itself. A TempHome has to exist before the
 * defaults are touched, because their file lies inside it. One selection key serves computers and
 * TVs alike, which is why several tests pair a TV as well. Tests that remember a computer also
 * forget it, so that its secret goes.
 */
#include "Kelvor/core/PairedComputers.h"

#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "Kelvor/core/Targets.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/Defaults.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

using test::mac;
using test::tv;
using test::windowsPC;

const QString kSecret = u"0123456789abcdef0123456789abcdef"_qs;

// The link takes its LAN addresses before the Tailscale ones, while Computer takes them the other
// way round. Both are plain string lists, so a swap would compile.
PairingLink linkFor(const QString &id, const QString &name = u"Mac"_qs)
{
    return PairingLink{id, name, HostPlatform::mac, kSecret, {u"10.0.0.2"_qs}, {u"100.64.0.2"_qs}};
}

// Keeps the stored order, so comparing the result checks the order of the list as well as its
// members.
QStringList ids(const std::vector<Computer> &computers)
{
    QStringList list;
    for (const auto &computer : computers)
        list << computer.id;
    return list;
}

// Reads the raw selected id, without the fallback of currentComputer, so a missing or stale
// selection stays visible.
std::optional<QString> selection()
{
    return sharedDefaults().string(selectedComputerIDKey);
}

TEST(PairedComputers, WritesTheSharedJsonForm)
{
    test::TempHome home;
    savePairedComputers({Computer{u"c1"_qs, u"Birou"_qs, HostPlatform::windows, {u"100.64.0.1"_qs}, {}}});
    const auto blob = sharedDefaults().data(pairedComputersKey);
    ASSERT_TRUE(blob);
    // Both sides are parsed, so the order of members does not matter, but an empty lan must be
    // written as [] and not left out.
    EXPECT_EQ(QJsonDocument::fromJson(*blob),
              QJsonDocument::fromJson(R"([{"id":"c1","name":"Birou","platform":"windows","tailscale":["100.64.0.1"],"lan":[]}])"));
    EXPECT_FALSE(blob->contains('\n'));
    // The suite lives in the app group's container, where the widget program reads it.
    EXPECT_TRUE(sharedDefaults().filePath().startsWith(home.path()));
}

TEST(PairedComputers, LoadsTheRecordsItCanRead)
{
    struct Case { const char *name; std::optional<QByteArray> stored; QStringList ids; };
    // A bad element costs only itself, and its neighbours load whether they stand before or after
    // it. A value that is no JSON array gives an empty list. In the first case the key is never
    // written.
    const Case cases[] = {
        {"missing key", std::nullopt, {}},
        {"two records, extra member ignored",
         R"([{"id":"a","name":"A","platform":"mac","tailscale":[],"lan":[],"x":1},
             {"id":"b","name":"B","platform":"windows","tailscale":[],"lan":["h"]}])",
         {u"a"_qs, u"b"_qs}},
        {"one record with another platform is skipped",
         R"([{"id":"a","name":"A","platform":"mac","tailscale":[],"lan":[]},
             {"id":"b","name":"B","platform":"linux","tailscale":[],"lan":[]}])",
         {u"a"_qs}},
        {"one record without lan is skipped",
         R"([{"id":"a","name":"A","platform":"mac","tailscale":[]},
             {"id":"b","name":"B","platform":"mac","tailscale":[],"lan":[]}])",
         {u"b"_qs}},
        {"an element that is no object is skipped", R"([7,{"id":"b","name":"B","platform":"mac","tailscale":[],"lan":[]}])",
         {u"b"_qs}},
        {"not JSON", "not json", {}},
        {"not an array", R"({"id":"a"})", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that the missing-key case and the others find nothing left
        // by the one before.
        test::TempHome home;
        if (c.stored)
            sharedDefaults().setData(pairedComputersKey, *c.stored);
        EXPECT_EQ(ids(loadPairedComputers()), c.ids);
        if (c.stored) {   // reading changes nothing
            EXPECT_EQ(sharedDefaults().data(pairedComputersKey), c.stored);
        }
    }
}

// The defaults keep strings and data apart: a value of the wrong type under the key gives an empty
// list, not an error.
TEST(PairedComputers, AStringUnderTheKeyIsNoList)
{
    test::TempHome home;
    sharedDefaults().setString(pairedComputersKey, u"[]"_qs);
    EXPECT_TRUE(loadPairedComputers().empty());
}

TEST(PairedComputers, CurrentComputerFallsBack)
{
    struct Case { const char *name; std::vector<Computer> computers; std::vector<TVDevice> tvs;
                  std::optional<QString> selected; std::optional<QString> current; };
    // A selected id that belongs to a paired TV means that no computer is current, while an id
    // that belongs to nothing falls back to the first computer. The two differ only in whether the
    // TV list knows the id, so both lists have to be looked at.
    const Case cases[] = {
        {"nothing paired", {}, {}, std::nullopt, std::nullopt},
        {"nothing selected gives the first", {mac(u"a"_qs), mac(u"b"_qs)}, {}, std::nullopt, u"a"_qs},
        {"the selected one", {mac(u"a"_qs), mac(u"b"_qs)}, {}, u"b"_qs, u"b"_qs},
        {"a TV selected gives none", {mac(u"a"_qs)}, {tv(u"t"_qs)}, u"t"_qs, std::nullopt},
        {"a stale id gives the first", {mac(u"a"_qs), mac(u"b"_qs)}, {tv(u"t"_qs)}, u"gone"_qs, u"a"_qs},
        {"only TVs paired, nothing selected", {}, {tv(u"t"_qs)}, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        test::storeDevices(c.computers, c.tvs, c.selected);
        EXPECT_EQ(test::idOf(currentComputer()), c.current);
    }
}

TEST(PairedComputers, AComputerWithALoneSurrogateIsNotWritten)
{
    test::TempHome home;
    savePairedComputers({mac(u"a"_qs)});
    // U+D800 is half of a surrogate pair and has no valid UTF-8 form. After this save a is still
    // there and b is not.
    savePairedComputers({mac(u"a"_qs), mac(u"b"_qs, QString(QChar(0xD800)))});
    EXPECT_EQ(ids(loadPairedComputers()), QStringList{u"a"_qs});
}

// The ones below keep secrets in the Secret Service of the test environment.

TEST(PairedComputers, RememberReplacesMovesToTheEndAndSelects)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    // Secrets are looked up by id alone, so unique ids keep this test from meeting those of
    // another run.
    const QString a = test::uniqueId(u"a"_qs), b = test::uniqueId(u"b"_qs);
    savePairedComputers({mac(u"x"_qs)});
    savePairedTVs({tv(u"t"_qs)});
    // The selection starts on the TV, so the check below shows that remembering a computer moves
    // it.
    sharedDefaults().setString(selectedComputerIDKey, u"t"_qs);

    rememberComputer(linkFor(a, u"first"_qs));
    rememberComputer(linkFor(b));
    // The list goes from x to x, a, then x, a, b, and now x, b, a: the old record of a is removed
    // and the new one appended, not changed in place.
    const Computer again = rememberComputer(linkFor(a, u"renamed"_qs)).value();

    EXPECT_EQ(again, (Computer{a, u"renamed"_qs, HostPlatform::mac, {u"100.64.0.2"_qs}, {u"10.0.0.2"_qs}}));
    EXPECT_EQ(ids(loadPairedComputers()), (QStringList{u"x"_qs, b, a}));
    EXPECT_EQ(loadPairedComputers().back(), again);
    EXPECT_EQ(selection(), a);
    EXPECT_EQ(readSecret(a), kSecret);

    forgetComputer(a);
    forgetComputer(b);
}

TEST(PairedComputers, ForgetMovesOrRemovesTheSelection)
{
    KELVOR_REQUIRE_TEST_ENV();
    struct Case { const char *name; QStringList paired; std::optional<QString> selected; QString forget;
                  QStringList remaining; std::optional<QString> selectedAfter; };
    // Only forgetting the selected computer touches the selection. It then passes to the first one
    // left, so forgetting b in a, b, c selects a; with no computer left the key is removed.
    const Case cases[] = {
        {"the selected one: the first remaining is selected", {u"a"_qs, u"b"_qs, u"c"_qs}, u"b"_qs, u"b"_qs,
         {u"a"_qs, u"c"_qs}, u"a"_qs},
        {"another one: the selection stays", {u"a"_qs, u"b"_qs}, u"a"_qs, u"b"_qs, {u"a"_qs}, u"a"_qs},
        {"the last one: the selection goes, though a TV is paired", {u"a"_qs}, u"a"_qs, u"a"_qs, {}, std::nullopt},
        {"nothing selected stays so", {u"a"_qs, u"b"_qs}, std::nullopt, u"a"_qs, {u"b"_qs}, std::nullopt},
        {"an unknown id changes nothing", {u"a"_qs}, u"t"_qs, u"zz"_qs, {u"a"_qs}, u"t"_qs},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString prefix = test::uniqueId(u"forget"_qs) + u'-';
        auto unique = [&](const QString &id) { return prefix + id; };
        QStringList paired, remaining;
        for (const auto &id : c.paired) {
            rememberComputer(linkFor(unique(id)));
            paired << unique(id);
        }
        for (const auto &id : c.remaining)
            remaining << unique(id);
        // Paired in every case, so that forgetting the last computer shows the selection is not
        // handed to a TV.
        rememberTV(tv(unique(u"t"_qs)));
        // Each rememberComputer above selected its own computer, so the selection of the case must
        // be set after the loop, and removed where the case has none.
        if (c.selected)
            sharedDefaults().setString(selectedComputerIDKey, unique(*c.selected));
        else
            sharedDefaults().remove(selectedComputerIDKey);

        forgetComputer(unique(c.forget));

        EXPECT_EQ(ids(loadPairedComputers()), remaining);
        EXPECT_EQ(selection(), c.selectedAfter ? std::optional<QString>(unique(*c.selectedAfter)) : std::nullopt);
        EXPECT_EQ(readSecret(unique(c.forget)), std::nullopt);
        // This includes the id already forgotten; forgetting an unknown id changes nothing, as the
        // last case shows.
        for (const auto &id : paired)
            forgetComputer(id);
    }
}

} // namespace
