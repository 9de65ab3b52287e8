#pragma once

// Helpers for the TV tests: a keyring of the test's own over the real Secret Service, and the
// openssl command as an independent reader of certificates.

#include "platform/Keychain.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <set>
#include <tuple>

namespace test {

// The Secret Service of the test environment, with every item's service name made unique to this
// object, so parallel tests that each make a phone identity never meet; counts what it is asked and
// deletes what it added when it goes.
class IsolatedKeychain : public Keychain {
public:
    IsolatedKeychain();
    ~IsolatedKeychain() override;

    Status add(const Item &item, const QByteArray &value) override;
    Status copy(const Item &item, QByteArray *value) override;
    Status remove(const Item &item) override;

    int adds = 0;

private:
    Item scoped(const Item &item) const;

    QString m_prefix;
    std::set<std::tuple<QString, QString, QString>> m_added;
};

struct ProcessResult {
    int exitCode = -1;
    QString output;   // standard output, then standard error
};

// Runs the openssl command with these arguments and the input on its standard input.
ProcessResult openssl(const QStringList &arguments, const QByteArray &input = {});

} // namespace test
