/*
 * Passes each keychain call on to the system keyring under a service name that begins with this
 * object's random prefix, and notes every added item so that the destructor can remove it. The
 * openssl helper runs the command to its end and returns both output streams as one text.
 */
#include "TVTestSupport.h"

#include <QProcess>
#include <QUuid>

namespace test {

IsolatedKeychain::IsolatedKeychain()
    : m_prefix(u"test-"_qs + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/')
{
}

IsolatedKeychain::~IsolatedKeychain()
{
    for (const auto &[service, account, group] : m_added)
        Keychain::system().remove(Item{service, account, group});
}

Keychain::Item IsolatedKeychain::scoped(const Item &item) const
{
    return Item{m_prefix + item.service, item.account, item.accessGroup};
}

Keychain::Status IsolatedKeychain::add(const Item &item, const QByteArray &value)
{
    ++adds;
    const Item named = scoped(item);
    // Noted before the add, so an item is removed at the end even if the add reports a failure.
    m_added.emplace(named.service, named.account, named.accessGroup);
    return Keychain::system().add(named, value);
}

Keychain::Status IsolatedKeychain::copy(const Item &item, QByteArray *value)
{
    return Keychain::system().copy(scoped(item), value);
}

Keychain::Status IsolatedKeychain::remove(const Item &item)
{
    return Keychain::system().remove(scoped(item));
}

ProcessResult openssl(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(u"openssl"_qs, arguments);
    // A command that cannot start gives the default result: exit code -1 and no output.
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

} // namespace test
