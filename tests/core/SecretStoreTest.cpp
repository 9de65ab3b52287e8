/*
 * Checks how a pairing secret is stored, read and deleted when one account can have two keychain
 * items, one in the shared group and one local to the device. A store leaves at most one of the
 * two, preferring the shared one; a read asks for the shared item and then the local one; a delete
 * removes both. Tests that use the system keychain need the test environment and work on unique
 * accounts. The others pass in a MemoryKeychain, which can fail a chosen operation and records its
 * calls in order.
 */
#include "Kelvor/core/SecretStore.h"

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/PairingLink.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/MemoryKeychain.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace {

using Status = Keychain::Status;
using Operation = MemoryKeychain::Operation;

// The punctuation matters: # and % change under percent-encoding, so the search through the files
// further down looks for truly different forms of the secret.
const QString kSecret = u"Zs9#kP2!mQ7@vR4$wT1%xY8^aB3&cD6*"_qs;

// Asks for the status alone, passing no place for the data. Any status other than success counts
// as absent.
bool exists(Keychain &keychain, const QString &account, bool shared)
{
    return keychain.copy(secretQuery(account, shared), nullptr) == Status::success;
}

// The two variants differ in the access group alone, which is empty for the local one. The failure
// hooks below tell shared from local by that emptiness.
TEST(SecretStore, QueriesNameTheServiceAccountAndGroup)
{
    EXPECT_EQ(secretQuery(u"abc"_qs, true), (Keychain::Item{u"com.zentu.kelvor.pairing"_qs, u"abc"_qs, appGroupID}));
    EXPECT_EQ(secretQuery(u"abc"_qs, false), (Keychain::Item{u"com.zentu.kelvor.pairing"_qs, u"abc"_qs, QString()}));
}

// Against the Secret Service of the test environment.

TEST(SecretStore, StoresReadsReplacesAndDeletes)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString account = test::uniqueId(u"computer"_qs);
    Keychain &keychain = Keychain::system();

    EXPECT_EQ(readSecret(account), std::nullopt);
    storeSecret(kSecret, account);
    EXPECT_EQ(readSecret(account), kSecret);
    EXPECT_TRUE(exists(keychain, account, true));
    EXPECT_FALSE(exists(keychain, account, false));

    // A second store on the same account has to replace the item rather than stop at a duplicate.
    // The letters outside ASCII take two bytes each in UTF-8, so a wrong conversion in either
    // direction would show.
    storeSecret(u"ș-secret-ă"_qs, account);
    EXPECT_EQ(readSecret(account), u"ș-secret-ă"_qs);

    deleteSecret(account);
    EXPECT_EQ(readSecret(account), std::nullopt);
    EXPECT_FALSE(exists(keychain, account, true));
    deleteSecret(account);   // deleting what is gone is harmless
}

TEST(SecretStore, AStoreMovesALocalSecretToTheSharedGroup)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString account = test::uniqueId(u"computer"_qs);
    Keychain &keychain = Keychain::system();
    // Planted directly in the keychain, because storeSecret would prefer the shared group. The
    // read that follows finds no shared item and falls through to this one.
    ASSERT_EQ(keychain.add(secretQuery(account, false), "old"), Status::success);
    EXPECT_EQ(readSecret(account), u"old"_qs);

    storeSecret(kSecret, account);
    // Both variants are checked because a read alone proves too little: it asks for the shared
    // item first and would return the new secret even with the old local one left behind.
    EXPECT_TRUE(exists(keychain, account, true));
    EXPECT_FALSE(exists(keychain, account, false));
    deleteSecret(account);
}

TEST(SecretStore, ReadsTheSharedVariantFirstAndDeletesBoth)
{
    KELVOR_REQUIRE_TEST_ENV();
    const QString account = test::uniqueId(u"computer"_qs);
    Keychain &keychain = Keychain::system();
    // The two values differ so that the read shows which item answered.
    ASSERT_EQ(keychain.add(secretQuery(account, false), "local"), Status::success);
    ASSERT_EQ(keychain.add(secretQuery(account, true), "shared"), Status::success);
    EXPECT_EQ(readSecret(account), u"shared"_qs);

    deleteSecret(account);
    // A local item left over here would come back as the secret on the next read, once the shared
    // one is gone.
    EXPECT_FALSE(exists(keychain, account, true));
    EXPECT_FALSE(exists(keychain, account, false));
}

TEST(SecretStore, KeepsTheSecretOnlyInTheKeyring)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    const QString id = test::uniqueId(u"computer"_qs);
    rememberComputer(PairingLink{id, u"Mac"_qs, HostPlatform::mac, kSecret, {}, {}});
    EXPECT_EQ(readSecret(id), kSecret);
    // A line is logged and an empty task is run on the log's queue before the files are read, so
    // that the log's output is on disk when the search begins.
    AppLog::log(u"flush"_qs);
    AppLog::runOnQueue([] {});

    const QByteArray secret = kSecret.toUtf8();
    int files = 0;
    // Without the Hidden flag the iterator would pass over dot files, and a secret in one of them
    // would go unnoticed.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A file that can't be opened can't be searched, so it ends the test instead of being
        // skipped.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray content = file.readAll();
        ++files;
        EXPECT_FALSE(content.contains(secret)) << file.fileName().toStdString();
        EXPECT_FALSE(content.contains(secret.toBase64())) << file.fileName().toStdString();
        EXPECT_FALSE(content.contains(secret.toPercentEncoding())) << file.fileName().toStdString();
    }
    // With no files the loop above would check nothing and still pass.
    EXPECT_GT(files, 0);   // the defaults at least were written there
    forgetComputer(id);
}

// With an in-memory keychain whose additions fail as a test tells it to.

struct FallbackCase {
    const char *name;
    // The status an add to the shared group returns; none lets the add go through. The next field
    // does the same for the local item.
    std::optional<Status> sharedAddFails;
    std::optional<Status> localAddFails;
    std::optional<bool> storedShared;   // where the secret ends up; none: nowhere
    // The expected messages in order, without the "SecretStore: " prefix.
    QStringList logLines;
};

TEST(SecretStore, FallsBackToTheDeviceOnlyItem)
{
    // Each failed add logs one line with its status number. In the second case the shared add
    // fails with -34018 and the local add succeeds, giving one line and a local item. In the third
    // the shared add fails with -25291, which leads to the local attempt just the same, and that
    // fails with -34018: two lines and no item.
    const FallbackCase cases[] = {
        {"shared group available", std::nullopt, std::nullopt, true, {}},
        {"shared group unavailable", Status::groupUnavailable, std::nullopt, false,
         {u"cannot store pairing secret (shared: true): -34018"_qs}},
        {"both fail", Status::other, Status::groupUnavailable, std::nullopt,
         {u"cannot store pairing secret (shared: true): -25291"_qs,
          u"cannot store pairing secret (shared: false): -34018"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        const QString account = test::uniqueId(u"fake"_qs);
        MemoryKeychain keychain;
        // An older secret in both variants, which every store replaces.
        keychain.add(secretQuery(account, true), "old");
        keychain.add(secretQuery(account, false), "old");
        // Installed after the two old items are added, since it would otherwise make those adds
        // fail too. Operations other than add go through, so the old items can still be removed.
        keychain.fault = [&](Operation operation, const Keychain::Item &item) -> std::optional<Status> {
            if (operation != Operation::add)
                return std::nullopt;
            return item.accessGroup.isEmpty() ? c.localAddFails : c.sharedAddFails;
        };

        // The log may already hold lines from earlier cases. Their number is taken before the
        // store, and the comparison below skips that many.
        const qsizetype earlierLines = test::logLinesWith(u"SecretStore: "_qs).size();
        storeSecret(kSecret, account, keychain);

        // One item means that both old ones went and one new one came. When both adds fail the
        // count is 0: the old secret is gone although no new one could be stored.
        EXPECT_EQ(keychain.size(), c.storedShared ? 1u : 0u);
        if (c.storedShared) {
            EXPECT_EQ(keychain.stored(secretQuery(account, *c.storedShared)), kSecret.toUtf8());
        }
        EXPECT_EQ(readSecret(account, keychain), c.storedShared ? std::optional<QString>(kSecret) : std::nullopt);

        QStringList logged;
        for (const QString &line : test::logLinesWith(u"SecretStore: "_qs).mid(earlierLines))
            logged << line.section(u"SecretStore: "_qs, 1);
        EXPECT_EQ(logged, c.logLines);
        // This looks at the whole log, not just at the new lines, as a failed store must not
        // reveal the secret in any message.
        for (const QString &line : test::logLines())
            EXPECT_FALSE(line.contains(kSecret));
    }
}

TEST(SecretStore, ReadGoesOnAfterAFailedSharedLookup)
{
    MemoryKeychain keychain;
    keychain.add(secretQuery(u"a"_qs, false), "local");
    keychain.add(secretQuery(u"a"_qs, true), "shared");
    // Fails lookups in the shared group alone. Both items exist, so the answer "local" shows that
    // an error on the first lookup is handled like a missing item and does not end the read.
    keychain.fault = [](Operation operation, const Keychain::Item &item) -> std::optional<Status> {
        if (operation == Operation::copy && !item.accessGroup.isEmpty())
            return Status::other;
        return std::nullopt;
    };
    EXPECT_EQ(readSecret(u"a"_qs, keychain), u"local"_qs);
}

TEST(SecretStore, ReadingAMissingAccountAsksBothVariants)
{
    MemoryKeychain keychain;
    EXPECT_EQ(readSecret(u"none"_qs, keychain), std::nullopt);
    // Exactly two calls, so neither lookup is repeated. The size is asserted first because the
    // next lines index into the list.
    ASSERT_EQ(keychain.calls.size(), 2u);
    EXPECT_EQ(keychain.calls[0], std::make_pair(Operation::copy, secretQuery(u"none"_qs, true)));
    EXPECT_EQ(keychain.calls[1], std::make_pair(Operation::copy, secretQuery(u"none"_qs, false)));
}

TEST(SecretStore, DeletesSharedThenLocal)
{
    MemoryKeychain keychain;
    // The keychain is empty, so the shared removal finds nothing, and the local one has to be
    // attempted all the same.
    deleteSecret(u"a"_qs, keychain);
    ASSERT_EQ(keychain.calls.size(), 2u);
    EXPECT_EQ(keychain.calls[0], std::make_pair(Operation::remove, secretQuery(u"a"_qs, true)));
    EXPECT_EQ(keychain.calls[1], std::make_pair(Operation::remove, secretQuery(u"a"_qs, false)));
}

} // namespace
