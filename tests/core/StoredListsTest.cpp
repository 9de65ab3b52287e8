// The stored lists of paired computers and TVs when a record in them cannot be read (a later
// version's platform or brand, a missing field) or repeats an id: the others are used, and the
// unusable ones go back into the store untouched, so a version that can read them still finds them.
// A readable record's members this version does not know go back with it. A value that is no list
// at all is kept aside when a new list replaces it, and so is a defaults file that cannot be read
// as a whole. Remembering computers keeps their secrets in the Secret Service of the test
// environment.

#include "Kelvor/core/PairedComputers.h"

#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// One of the two stores, as the table drives it.
struct Store {
    const char *name;
    QString key;
    // A readable record and one this version cannot read, each with the id given.
    std::function<QJsonObject(const QString &id)> good;
    std::function<QJsonObject(const QString &id)> bad;
    std::function<QStringList()> loadIDs;
    std::function<void(const QString &id)> remember;   // a record with this id, as good(id) writes it
    std::function<void(const QString &id)> forget;
};

const QString kSecret = u"0123456789abcdef0123456789abcdef"_qs;

template <typename Record>
QStringList idsOf(const std::vector<Record> &records)
{
    QStringList list;
    for (const auto &record : records)
        list << record.id;
    return list;
}

const Store computers{
    "computers",
    pairedComputersKey,
    [](const QString &id) { return computerToJson(Computer{id, u"Birou"_qs, HostPlatform::mac, {}, {u"10.0.0.2"_qs}}); },
    [](const QString &id) {
        return QJsonObject{{u"id"_qs, id}, {u"name"_qs, u"Laptop"_qs}, {u"platform"_qs, u"linux"_qs},
                           {u"tailscale"_qs, QJsonArray()}, {u"lan"_qs, QJsonArray()}, {u"wake"_qs, true}};
    },
    [] { return idsOf(loadPairedComputers()); },
    [](const QString &id) {
        rememberComputer(PairingLink{id, u"Birou"_qs, HostPlatform::mac, kSecret, {u"10.0.0.2"_qs}, {}});
    },
    [](const QString &id) { forgetComputer(id); },
};

const Store tvs{
    "TVs",
    pairedTVsKey,
    [](const QString &id) { return tvDeviceToJson(TVDevice{id, u"Sufragerie"_qs, TVBrand::samsung, u"10.0.0.9"_qs}); },
    [](const QString &id) {
        return QJsonObject{{u"id"_qs, id}, {u"name"_qs, u"Dormitor"_qs}, {u"brand"_qs, u"philips"_qs}, {u"host"_qs, u"10.0.0.8"_qs}};
    },
    [] { return idsOf(loadPairedTVs()); },
    [](const QString &id) { rememberTV(TVDevice{id, u"Sufragerie"_qs, TVBrand::samsung, u"10.0.0.9"_qs}); },
    [](const QString &id) { forgetTV(id); },
};

QJsonArray storedArray(const QString &key)
{
    return QJsonDocument::fromJson(sharedDefaults().data(key).value_or(QByteArray())).array();
}

// The defaults file as it is on disk.
QJsonObject fileObject()
{
    QFile file(sharedDefaults().filePath());
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

class StoredLists : public ::testing::Test {
protected:
    void SetUp() override { KELVOR_REQUIRE_TEST_ENV(); }
    void TearDown() override
    {
        for (const QString &id : remembered)
            deleteSecret(id);
    }
    QString fresh(const QString &prefix)
    {
        remembered << test::uniqueId(prefix);
        return remembered.last();
    }
    QStringList remembered;
};

TEST_F(StoredLists, AnUnreadableRecordIsSkippedAndWrittenBackUnchanged)
{
    enum class Step { rememberNew, rememberBadID, forgetBadID, forgetTheOneBefore, saveReadOnes };
    struct Case { const char *name; Step step; };
    const Case cases[] = {
        {"remembering another: the bad record stays in its place, the new one ends the list", Step::rememberNew},
        {"remembering the bad record's id: the new record replaces it", Step::rememberBadID},
        {"forgetting the bad record's id: it goes", Step::forgetBadID},
        {"forgetting the record it followed: it stays, at the end", Step::forgetTheOneBefore},
        {"saving the readable ones again: it stays in its place", Step::saveReadOnes},
    };
    for (const Store &store : {computers, tvs}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(store.name) + ": " + c.name);
            test::TempHome home;
            const QString first = fresh(u"first"_qs), unknown = fresh(u"unknown"_qs), second = fresh(u"second"_qs);
            const QJsonObject bad = store.bad(unknown);
            sharedDefaults().setData(store.key, QJsonDocument(QJsonArray{store.good(first), bad, store.good(second)})
                                                    .toJson(QJsonDocument::Compact));
            ASSERT_EQ(store.loadIDs(), (QStringList{first, second}));

            QJsonArray expected;
            switch (c.step) {
            case Step::rememberNew: {
                const QString added = fresh(u"added"_qs);
                store.remember(added);
                expected = {store.good(first), bad, store.good(second), store.good(added)};
                break;
            }
            case Step::rememberBadID:
                store.remember(unknown);
                expected = {store.good(first), store.good(second), store.good(unknown)};
                break;
            case Step::forgetBadID:
                store.forget(unknown);
                expected = {store.good(first), store.good(second)};
                break;
            case Step::forgetTheOneBefore:
                store.forget(first);
                expected = {store.good(second), bad};
                break;
            case Step::saveReadOnes:
                if (store.key == pairedComputersKey)
                    savePairedComputers(loadPairedComputers());
                else
                    savePairedTVs(loadPairedTVs());
                expected = {store.good(first), bad, store.good(second)};
                break;
            }
            EXPECT_EQ(storedArray(store.key), expected);
            EXPECT_FALSE(sharedDefaults().contains(store.key + u".unreadable"_qs));
        }
    }
}

TEST_F(StoredLists, AValueThatIsNoListReadsAsEmptyAndIsKeptAsideWhenReplaced)
{
    struct Case { const char *name; std::function<void(const QString &key)> store; };
    const Case cases[] = {
        {"bytes that are no JSON", [](const QString &key) { sharedDefaults().setData(key, "[{\"id\":"); }},
        {"a JSON object", [](const QString &key) { sharedDefaults().setData(key, R"({"id":"a"})"); }},
        {"a text, not data", [](const QString &key) { sharedDefaults().setString(key, u"[]"_qs); }},
    };
    for (const Store &store : {computers, tvs}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(store.name) + ": " + c.name);
            test::TempHome home;
            c.store(store.key);
            const QJsonObject before = fileObject();
            EXPECT_TRUE(store.loadIDs().isEmpty());

            const QString added = fresh(u"added"_qs);
            store.remember(added);
            EXPECT_EQ(store.loadIDs(), QStringList{added});
            const QJsonObject after = fileObject();
            const QString aside = store.key + u".unreadable"_qs;
            EXPECT_EQ(after.value(aside), before.value(store.key));   // the very value, in the file's own form
            EXPECT_EQ(test::logLinesWith(aside).size(), 1) << "the line names where it went";
        }
    }
}

// One value that is no list after another: each is kept, the newest under the side key and the
// ones before it beside it, up to three; none is written over by the next.
TEST_F(StoredLists, EachValueThatIsNoListIsKeptBesideTheOnesBefore)
{
    for (const Store &store : {computers, tvs}) {
        SCOPED_TRACE(store.name);
        test::TempHome home;
        const QString aside = store.key + u".unreadable"_qs;
        QJsonArray keptValues;   // the file's own form of each value that was no list, in turn
        for (int round = 1; round <= 4; ++round) {
            sharedDefaults().setData(store.key, "[{\"round\":" + QByteArray::number(round));
            keptValues.prepend(fileObject().value(store.key));
            store.remember(fresh(u"added"_qs));
            const QJsonObject file = fileObject();
            const QJsonArray kept{file.value(aside), file.value(aside + u".2"_qs), file.value(aside + u".3"_qs)};
            QJsonArray expected = keptValues;
            while (expected.size() < 3)
                expected.append(QJsonValue::Undefined);
            while (expected.size() > 3)
                expected.removeLast();
            EXPECT_EQ(kept, expected) << "after round " << round;
            EXPECT_FALSE(file.contains(aside + u".4"_qs));
            EXPECT_EQ(store.loadIDs().size(), 1);
        }
    }
}

// Members this version does not know, and records it cannot read, go back byte for byte: a number
// QJsonValue would round (a 20-digit integer), or write in a form of its own (1.0, -0), included.
TEST_F(StoredLists, NumbersThisVersionDoesNotKnowKeepTheirBytes)
{
    const QByteArray unknownMembers = R"("serial":12345678901234567890,"ratio":1.0,"offset":-0,"later":{"n":[1.50,-0.0,1E2]})";
    for (const Store &store : {computers, tvs}) {
        SCOPED_TRACE(store.name);
        test::TempHome home;
        const QString kept = fresh(u"kept"_qs), unknown = fresh(u"unknown"_qs), third = fresh(u"third"_qs);
        QByteArray keptRecord = QJsonDocument(store.good(kept)).toJson(QJsonDocument::Compact);
        keptRecord.insert(keptRecord.size() - 1, ',' + unknownMembers);
        QByteArray badRecord = QJsonDocument(store.bad(unknown)).toJson(QJsonDocument::Compact);
        badRecord.insert(1, R"("serial": 12345678901234567890, )");
        const QByteArray thirdRecord = QJsonDocument(store.good(third)).toJson(QJsonDocument::Compact);
        sharedDefaults().setData(store.key, '[' + keptRecord + ',' + badRecord + ',' + thirdRecord + ']');

        store.remember(fresh(u"added"_qs));
        store.forget(third);
        const QByteArray stored = sharedDefaults().data(store.key).value_or(QByteArray());
        for (const QByteArray &member : unknownMembers.split(',').mid(0, 3) + QByteArrayList{R"("later":{"n":[1.50,-0.0,1E2]})"})
            EXPECT_EQ(stored.count(member), 1) << member.constData() << " in " << stored.constData();
        EXPECT_EQ(stored.count(badRecord), 1) << "the record it cannot read, as it was";
        ASSERT_EQ(storedArray(store.key).size(), 3);
        EXPECT_EQ(storedArray(store.key)[0].toObject().value(u"name"_qs), store.good(kept).value(u"name"_qs));
    }
}

// A later version's members in a record this version reads: they stay with the record, value
// for value, through writes of the list that are about other devices.
TEST_F(StoredLists, MembersThisVersionDoesNotKnowStayWithTheirRecord)
{
    const QJsonObject later{{u"nickname"_qs, u"Biroul Anei"_qs},
                            {u"wake"_qs, QJsonObject{{u"mac"_qs, u"aa:bb:cc:dd:ee:ff"_qs}, {u"port"_qs, 9}}},
                            {u"tags"_qs, QJsonArray{u"x"_qs, 1, true}}};
    const auto withLater = [&](QJsonObject record) {
        for (auto member = later.begin(); member != later.end(); ++member)
            record.insert(member.key(), member.value());
        return record;
    };
    // Each later member as the file holds it, in compact JSON.
    const auto laterBytes = [&](const QJsonObject &record) {
        QStringList bytes;
        for (auto member = later.begin(); member != later.end(); ++member)
            bytes << QString::fromUtf8(QJsonDocument(QJsonArray{record.value(member.key())}).toJson(QJsonDocument::Compact));
        return bytes;
    };
    QStringList expectedBytes;
    for (auto member = later.begin(); member != later.end(); ++member)
        expectedBytes << QString::fromUtf8(QJsonDocument(QJsonArray{member.value()}).toJson(QJsonDocument::Compact));

    for (const Store &store : {computers, tvs}) {
        SCOPED_TRACE(store.name);
        test::TempHome home;
        const QString kept = fresh(u"kept"_qs), third = fresh(u"third"_qs), added = fresh(u"added"_qs);
        sharedDefaults().setData(store.key, QJsonDocument(QJsonArray{withLater(store.good(kept)), store.good(third)})
                                                .toJson(QJsonDocument::Compact));
        store.remember(added);
        store.forget(third);
        EXPECT_EQ(store.loadIDs(), (QStringList{kept, added}));
        const QJsonArray stored = storedArray(store.key);
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[0].toObject(), withLater(store.good(kept))) << "the members this version knows, as today";
        EXPECT_EQ(laterBytes(stored[0].toObject()), expectedBytes);
        EXPECT_EQ(stored[1].toObject(), store.good(added));

        // Remembered anew under its id, the record is the new one alone.
        store.remember(kept);
        EXPECT_EQ(storedArray(store.key), (QJsonArray{store.good(added), store.good(kept)}));
    }
}

// Two records with one id: the first is the device; the other is kept as written, like an
// unreadable record, and goes when the id is remembered or forgotten.
TEST_F(StoredLists, ARepeatedIDReadsAsOneDeviceAndTheRepeatStays)
{
    for (const Store &store : {computers, tvs}) {
        SCOPED_TRACE(store.name);
        test::TempHome home;
        const QString first = fresh(u"first"_qs), second = fresh(u"second"_qs), third = fresh(u"third"_qs);
        QJsonObject repeat = store.good(first);
        repeat.insert(u"name"_qs, u"Repetat"_qs);
        const QJsonArray written{store.good(first), store.good(second), repeat, store.good(third)};
        sharedDefaults().setData(store.key, QJsonDocument(written).toJson(QJsonDocument::Compact));
        EXPECT_EQ(store.loadIDs(), (QStringList{first, second, third}));

        const QString added = fresh(u"added"_qs);
        store.remember(added);
        EXPECT_EQ(storedArray(store.key), (QJsonArray{store.good(first), store.good(second), repeat, store.good(third),
                                                      store.good(added)}));
        store.forget(first);
        EXPECT_EQ(storedArray(store.key), (QJsonArray{store.good(second), store.good(third), store.good(added)}));
    }
}

// The whole defaults file cut short, or JSON that is no object: nothing reads as paired, and the
// pairing that follows moves the file aside, bytes unchanged, before the new file is written.
TEST_F(StoredLists, AnUnreadableDefaultsFileIsKeptAsideBeforeAPairing)
{
    struct Case { const char *name; QByteArray bytes; };
    const Case cases[] = {
        {"cut short", R"({"pairedComputers":{"data":"W3siaWQiOiJhIiwibmFtZSI6IkEiLC)"},
        {"an array at the top", R"([{"pairedComputers":{"data":"W10="}}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString path = sharedDefaults().filePath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_TRUE(loadPairedComputers().empty());

        const QString added = fresh(u"added"_qs);
        computers.remember(added);
        EXPECT_EQ(computers.loadIDs(), QStringList{added});
        EXPECT_EQ(sharedDefaults().string(selectedComputerIDKey), added);

        const QStringList aside = QFileInfo(path).dir().entryList({QFileInfo(path).fileName() + u".unreadable-*"_qs});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(path).dir().filePath(aside.front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
        EXPECT_EQ(test::logLinesWith(aside.front()).size(), 1) << "one line names it";
    }
}

} // namespace
