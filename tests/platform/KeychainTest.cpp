// The keychain against the Secret Service of the test environment.
#include "platform/Keychain.h"

#include "TestSupport.h"

#include <QUuid>
#include <gtest/gtest.h>

namespace {

using Status = Keychain::Status;

const QString kService = u"com.zentu.kelvor.test"_qs;
const QString kGroup = u"group.com.zentu.kelvor"_qs;

// Gives each test an account of its own, so a first copy() can expect notFound whatever other runs
// have left under kService.
QString uniqueAccount()
{
    return u"account-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(Keychain, AddsCopiesReplacesAndRemoves)
{
    KELVOR_REQUIRE_TEST_ENV();
    Keychain &keychain = Keychain::system();
    const Keychain::Item item{kService, uniqueAccount(), kGroup};
    // The length is given because the literal starts with a NUL: measured as a C string it would
    // be empty, while 9 takes in the two leading bytes, the six letters and the final 0xff.
    const QByteArray value("\x00\x01secret\xff", 9);   // any bytes, NUL included

    QByteArray read;
    EXPECT_EQ(keychain.copy(item, &read), Status::notFound);
    EXPECT_EQ(keychain.add(item, value), Status::success);
    EXPECT_EQ(keychain.copy(item, &read), Status::success);
    EXPECT_EQ(read, value);

    // Adding under the same item again succeeds and overwrites: the next copy() gives "second",
    // not the 9 bytes stored before.
    EXPECT_EQ(keychain.add(item, "second"), Status::success);
    EXPECT_EQ(keychain.copy(item, &read), Status::success);
    EXPECT_EQ(read, "second");

    EXPECT_EQ(keychain.remove(item), Status::success);
    EXPECT_EQ(keychain.copy(item, &read), Status::notFound);
    EXPECT_EQ(keychain.remove(item), Status::notFound);
}

TEST(Keychain, SharedAndDeviceOnlyVariantsNeverMatchEachOther)
{
    KELVOR_REQUIRE_TEST_ENV();
    Keychain &keychain = Keychain::system();
    const QString account = uniqueAccount();
    const Keychain::Item shared{kService, account, kGroup};
    // Service and account equal those of the shared item; the null group alone makes this the
    // device-only one.
    const Keychain::Item local{kService, account, QString()};

    ASSERT_EQ(keychain.add(local, "local"), Status::success);
    // A null destination asks for the status alone. The shared item is not added yet, so success
    // here would mean that the local one had matched.
    EXPECT_EQ(keychain.copy(shared, nullptr), Status::notFound);
    ASSERT_EQ(keychain.add(shared, "shared"), Status::success);

    QByteArray read;
    EXPECT_EQ(keychain.copy(local, &read), Status::success);
    EXPECT_EQ(read, "local");
    EXPECT_EQ(keychain.remove(shared), Status::success);
    EXPECT_EQ(keychain.copy(local, &read), Status::success);   // removing one leaves the other
    EXPECT_EQ(keychain.remove(local), Status::success);
    EXPECT_EQ(keychain.copy(local, nullptr), Status::notFound);
}

TEST(Keychain, ServiceAndAccountAreMatchedExactly)
{
    KELVOR_REQUIRE_TEST_ENV();
    Keychain &keychain = Keychain::system();
    const QString account = uniqueAccount();
    const Keychain::Item item{kService, account, kGroup};
    ASSERT_EQ(keychain.add(item, "v"), Status::success);
    // Each lookup alters one field of the stored item: a longer service, an account short of its
    // last character, a group in capitals. So neither a prefix nor a match without case is enough.
    EXPECT_EQ(keychain.copy({kService + u".other"_qs, account, kGroup}, nullptr), Status::notFound);
    EXPECT_EQ(keychain.copy({kService, account.left(account.size() - 1), kGroup}, nullptr), Status::notFound);
    EXPECT_EQ(keychain.copy({kService, account, kGroup.toUpper()}, nullptr), Status::notFound);
    keychain.remove(item);
}

} // namespace
