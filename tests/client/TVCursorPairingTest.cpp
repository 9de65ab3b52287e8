// The TV pointer app's pairing link, opened on the connection object like any other link.
#include "ClientTestSupport.h"

#include "Kelvor/core/SecretStore.h"
#include "Kelvor/core/TVStore.h"

#include <QUrl>
#include <QUuid>

namespace {

using namespace clienttest;

TEST(TVCursorPairing, APointerLinkStoresItsSecretAndSelectsItsTV)
{
    KELVOR_REQUIRE_TEST_ENV();
    test::TempHome home;
    MediaClock::Manual clock{1000};
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const TVDevice tv{id, u"Sufragerie"_qs, TVBrand::androidTV, u"192.168.1.30"_qs};
    savePairedTVs({TVDevice{u"lg-"_qs + id, u"LG"_qs, TVBrand::lg, u"192.168.1.40"_qs}, tv});
    RemoteClient client;
    const QString account = u"tvcursor."_qs + id;
    const QString secret = u"q83vEjRWeJCrze8SNFZ4kA"_qs;

    // Too short a secret is no pointer link, and no computer's link either.
    EXPECT_EQ(client.openLink(QUrl(u"kelvor://tvcursor?secret=AAECAwQFBgcICQoL"_qs)), std::nullopt);
    EXPECT_EQ(readSecret(account), std::nullopt);
    EXPECT_EQ(client.selectedID(), std::nullopt);

    EXPECT_EQ(client.openLink(QUrl(u"kelvor://tvcursor?secret="_qs + secret)), RemoteClient::OpenedLink{u"Sufragerie (cursor)"_qs});
    EXPECT_EQ(readSecret(account), secret);
    EXPECT_EQ(client.selectedID(), id);
    EXPECT_EQ(clientLog().filter(u"cursor"_qs), QStringList{u"cursor asociat cu Sufragerie"_qs});
    EXPECT_FALSE(clientLog().join(u'\n').contains(secret));
    deleteSecret(account);
}

} // namespace
