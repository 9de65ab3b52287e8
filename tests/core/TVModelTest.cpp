/*
 * Checks the TV value types through their public functions: raw names for keys and brands,
 * equality of states and commands, the application catalogue, error sentences, and the JSON forms
 * of devices and credentials. Most tests either compare against literal values or convert out and
 * back in, so a changed name, sentence or position fails here. Tables of cases are traced by name,
 * and JSON literals pass through one small parsing helper before the readers under test see them.
 * The tests share no state and can run in any order.
 */
#include "Kelvor/core/TVModel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// A literal with a syntax error gives an empty object here, not a failure. A case that expects
// nullopt could then pass for the wrong reason, so keep each literal well formed.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Gives exact bytes without whitespace. QJsonObject keeps its members sorted by key, so the
// expected text must list them in that order too.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(TVKey, DigitGivesTheNumberOfDigitKeysOnly)
{
    for (int n = 0; n <= 9; ++n) {
        const auto key = tvKeyFromRaw(u"digit"_qs + QString::number(n));
        // Stops the test before the optional is dereferenced.
        ASSERT_TRUE(key);
        EXPECT_EQ(digit(*key), n);
    }
    for (TVKey key : allTVKeys()) {
        // The ten digit keys are told apart by raw name alone, so a new key whose name begins with
        // "digit" would skip this check.
        if (!toRaw(key).startsWith(u"digit")) {
            EXPECT_EQ(digit(key), std::nullopt) << toRaw(key).toStdString();
        }
    }
}

TEST(TVKey, BuildsFromItsExactName)
{
    struct Case { const char *name; QString raw; std::optional<TVKey> key; };
    // Lookup is exact and case-sensitive, and goes by raw value, not by enumerator name: "delete"
    // finds deleteKey, while "deleteKey" finds nothing.
    const Case cases[] = {
        {"captions", u"captions"_qs, TVKey::captions},
        {"delete is the raw value of deleteKey", u"delete"_qs, TVKey::deleteKey},
        {"deleteKey is not a raw value", u"deleteKey"_qs, std::nullopt},
        {"digit10", u"digit10"_qs, std::nullopt},
        {"capital letter", u"Up"_qs, std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tvKeyFromRaw(c.raw), c.key);
    }
}

TEST(TVKey, ListsAllKeysInTableOrder)
{
    const auto &keys = allTVKeys();
    // A failed assertion ends the test before the fixed indexes below are read; with 38 keys the
    // last one is 37.
    ASSERT_EQ(keys.size(), 38u);
    EXPECT_EQ(toRaw(keys[0]), u"up"_qs);
    EXPECT_EQ(toRaw(keys[19]), u"delete"_qs);
    EXPECT_EQ(toRaw(keys[20]), u"powerOff"_qs);
    EXPECT_EQ(toRaw(keys[37]), u"digit9"_qs);
    // The round trip also proves the raw names distinct: if two keys shared one, the lookup could
    // return only one of them and the other would fail.
    for (TVKey key : keys)
        EXPECT_EQ(tvKeyFromRaw(toRaw(key)), key);
}

TEST(TVState, ComparesCaseAndText)
{
    EXPECT_EQ(TVState(TVStates::Connecting{}), TVState(TVStates::Connecting{}));
    EXPECT_NE(TVState(TVStates::Failed{u"a"_qs}), TVState(TVStates::Failed{u"b"_qs}));
    // Failed carries the sentence itself, so a state built from an error equals one built from the
    // same text.
    EXPECT_EQ(TVState(TVStates::Failed{description(TVError::refused)}),
              TVState(TVStates::Failed{u"Televizorul a refuzat conexiunea."_qs}));
    EXPECT_NE(TVState(TVStates::NeedsCode{}), TVState(TVStates::Connected{}));
}

TEST(TVError, HasItsFourSentences)
{
    EXPECT_EQ(description(TVError::refused), u"Televizorul a refuzat conexiunea."_qs);
    EXPECT_EQ(description(TVError::wrongCode), u"Cod greșit — încearcă din nou."_qs);
    EXPECT_EQ(description(TVError::certificateChanged),
              u"Televizorul are alt certificat decât la asociere. Șterge-l și asociază-l din nou."_qs);
    EXPECT_EQ(description(TVError::unreachable), u"Televizorul nu răspunde. E pornit și în aceeași rețea?"_qs);
}

TEST(TVCommand, LaunchComparesEveryApplicationField)
{
    TVApp youtube = TVApp::catalogue().front();
    TVApp otherSamsung = youtube;
    // Only one field differs from the copied application, so equality that looked at the name
    // alone would fail below.
    otherSamsung.samsungID = u"1"_qs;
    EXPECT_EQ(TVCommand(TVCommands::Launch{youtube}), TVCommand(TVCommands::Launch{youtube}));
    EXPECT_NE(TVCommand(TVCommands::Launch{youtube}), TVCommand(TVCommands::Launch{otherSamsung}));
    // Both commands carry 1 and 2, so only their kind can tell them apart.
    EXPECT_NE(TVCommand(TVCommands::PointerMove{1, 2}), TVCommand(TVCommands::PointerScroll{1, 2}));
}

TEST(TVApp, CatalogueHoldsSixApplicationsInOrder)
{
    const auto &apps = TVApp::catalogue();
    QStringList names;
    for (const auto &app : apps) {
        names << app.name;
        EXPECT_TRUE(app.androidLink) << app.name.toStdString();
    }
    EXPECT_EQ(names, (QStringList{u"YouTube"_qs, u"Netflix"_qs, u"Prime Video"_qs, u"Disney+"_qs, u"Spotify"_qs,
                                  u"YouTube Music"_qs}));
    EXPECT_EQ(apps[4].androidLink, u"spotify://"_qs);
    EXPECT_EQ(apps[0].lgID, u"youtube.leanback.v4"_qs);
    EXPECT_EQ(apps[3].samsungID, u"3201901017640"_qs);
    // An application may lack an LG or Samsung id, so code that launches one must check the
    // optional first.
    EXPECT_FALSE(apps[5].lgID);
    EXPECT_FALSE(apps[5].samsungID);
}

TEST(TVBrand, RawValues)
{
    EXPECT_EQ(toRaw(TVBrand::androidTV), u"androidTV"_qs);
    EXPECT_EQ(tvBrandFromRaw(u"samsung"), TVBrand::samsung);
    EXPECT_EQ(tvBrandFromRaw(u"LG"), std::nullopt);
    EXPECT_EQ(allTVBrands(), (std::vector<TVBrand>{TVBrand::lg, TVBrand::samsung, TVBrand::androidTV}));
}

TEST(TVDevice, ReadsOnlyCompleteRecords)
{
    struct Case { const char *name; const char *json; std::optional<TVDevice> device; };
    // An unknown member is ignored, but an unknown brand, a missing host or a host of the wrong
    // type rejects the whole record.
    const Case cases[] = {
        {"complete", R"({"id":"t1","name":"Sufragerie","brand":"androidTV","host":"10.0.0.9"})",
         TVDevice{u"t1"_qs, u"Sufragerie"_qs, TVBrand::androidTV, u"10.0.0.9"_qs}},
        {"extra member ignored", R"({"id":"t1","name":"n","brand":"lg","host":"h","x":1})",
         TVDevice{u"t1"_qs, u"n"_qs, TVBrand::lg, u"h"_qs}},
        {"unknown brand", R"({"id":"t1","name":"n","brand":"sony","host":"h"})", std::nullopt},
        {"no host", R"({"id":"t1","name":"n","brand":"lg"})", std::nullopt},
        {"host not text", R"({"id":"t1","name":"n","brand":"lg","host":5})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tvDeviceFromJson(object(c.json)), c.device);
    }
}

TEST(TVDevice, WritesFourKeys)
{
    const TVDevice tv{u"t1"_qs, u"n"_qs, TVBrand::samsung, u"h"_qs};
    // Compared as objects, so member order does not matter, but an extra or missing member fails.
    EXPECT_EQ(tvDeviceToJson(tv), object(R"({"id":"t1","name":"n","brand":"samsung","host":"h"})"));
}

TEST(TVCredentials, LeavesAbsentValuesOut)
{
    // 32 bytes encode to 44 Base64 characters, the last one padding, so the round trip below also
    // covers padded input.
    const QByteArray hash(32, '\xab');
    struct Case { const char *name; TVCredentials credentials; QByteArray json; };
    const Case cases[] = {
        {"both absent", {}, "{}"},
        {"only key", {u"k1"_qs, std::nullopt}, R"({"key":"k1"})"},
        {"only hash", {std::nullopt, hash}, R"({"certificateHash":")" + hash.toBase64() + "\"}"},
        {"both", {u"paired"_qs, hash}, R"({"certificateHash":")" + hash.toBase64() + R"(","key":"paired"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compact(tvCredentialsToJson(c.credentials)), c.json);
        // Reading back must keep an absent value absent, not turn it into an empty one.
        EXPECT_EQ(tvCredentialsFromJson(tvCredentialsToJson(c.credentials)), c.credentials);
    }
}

TEST(TVCredentials, ReadsWhatIsThere)
{
    struct Case { const char *name; const char *json; std::optional<TVCredentials> credentials; };
    // Null counts as absent, while a wrong type or bad Base64 rejects everything. "AAEC" decodes
    // to the bytes 0, 1, 2; the explicit length 3 is needed because the literal starts with a zero
    // byte, where a length-less constructor would stop. "AAE" lacks its final "=" and is refused.
    const Case cases[] = {
        {"empty object", "{}", TVCredentials{}},
        {"only key", R"({"key":"abc"})", TVCredentials{u"abc"_qs, std::nullopt}},
        {"null values are absent", R"({"key":null,"certificateHash":null})", TVCredentials{}},
        {"hash decoded", R"({"certificateHash":"AAEC"})", TVCredentials{std::nullopt, QByteArray("\x00\x01\x02", 3)}},
        {"bad Base64", R"({"certificateHash":"**"})", std::nullopt},
        {"Base64 without its padding", R"({"certificateHash":"AAE"})", std::nullopt},
        {"key not text", R"({"key":7})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tvCredentialsFromJson(object(c.json)), c.credentials);
    }
}

} // namespace
