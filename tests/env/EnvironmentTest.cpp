// Proves the hermetic test environment that the other tests rely on.
#include "SoundSink.h"
#include "TestSupport.h"

#include <QNetworkInterface>
#include <gtest/gtest.h>

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

#undef signals // glib uses the word
#include <libsecret/secret.h>

namespace {

TEST(TestEnvironment, OnlyLoopbackExists)
{
    KELVOR_REQUIRE_TEST_ENV();
    const auto interfaces = QNetworkInterface::allInterfaces();
    // Fatal, because front() below needs an element. Exactly one interface is allowed, so any
    // second one fails here even if it is down.
    ASSERT_EQ(interfaces.size(), 1);
    EXPECT_TRUE(interfaces.front().flags().testFlag(QNetworkInterface::IsLoopBack));
    for (const auto &entry : interfaces.front().addressEntries())
        EXPECT_TRUE(entry.ip().isLoopback() || entry.ip().isInSubnet(QHostAddress(u"100.64.0.0"_qs), 10))
            << entry.ip().toString().toStdString();
}

TEST(TestEnvironment, SoundServerAnswersWithItsSilentOutput)
{
    KELVOR_REQUIRE_TEST_ENV();
    // Compares the name of the default sink, so a sound server that answers with another output
    // fails as well.
    EXPECT_EQ(test::pactl({u"get-default-sink"_qs}), u"kelvor_null"_qs);
}

TEST(TestEnvironment, AvahiDaemonAnswers)
{
    KELVOR_REQUIRE_TEST_ENV();
    AvahiSimplePoll *poll = avahi_simple_poll_new();
    ASSERT_NE(poll, nullptr);
    int error = 0;
    AvahiClient *client = avahi_client_new(avahi_simple_poll_get(poll), AvahiClientFlags(0), nullptr, nullptr, &error);
    ASSERT_NE(client, nullptr) << avahi_strerror(error);
    // The poll is never run here, so the daemon must have answered while the client was being
    // made.
    EXPECT_EQ(avahi_client_get_state(client), AVAHI_CLIENT_S_RUNNING);
    EXPECT_STREQ(avahi_client_get_host_name(client), "kelvor-test");
    // The client goes first, since it was made on the poll and still uses it.
    avahi_client_free(client);
    avahi_simple_poll_free(poll);
}

// The list of attributes ends at the entry with the null name. Without special flags the schema's
// name takes part in the match, so the probe finds only its own entries.
const SecretSchema kSchema = {"com.zentu.kelvor.EnvironmentProbe",
                              SECRET_SCHEMA_NONE,
                              {{"probe", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
                              0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(TestEnvironment, SecretServiceStoresAndReadsBack)
{
    KELVOR_REQUIRE_TEST_ENV();
    GError *error = nullptr;
    // Attributes are passed as name and value pairs closed by a null pointer; without it the call
    // would read past its arguments.
    ASSERT_TRUE(secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "probe", "s3cr3t", nullptr, &error,
                                           "probe", "environment", nullptr))
        << (error ? error->message : "");
    gchar *read = secret_password_lookup_sync(&kSchema, nullptr, &error, "probe", "environment", nullptr);
    ASSERT_NE(read, nullptr) << (error ? error->message : "");
    EXPECT_STREQ(read, "s3cr3t");
    // The text belongs to the caller and must be released with libsecret's own function.
    secret_password_free(read);
    EXPECT_TRUE(secret_password_clear_sync(&kSchema, nullptr, &error, "probe", "environment", nullptr));
    // After clearing, the same lookup finds nothing, so a repeated run starts from the same state.
    EXPECT_EQ(secret_password_lookup_sync(&kSchema, nullptr, &error, "probe", "environment", nullptr), nullptr);
}

} // namespace
