/*
 * Announces one service through the Avahi daemon so that tests have something to discover. The
 * constructor creates the client and entry group, adds the records and commits them, leaving a
 * failure as text in the shared Impl. Committing only starts the registration: waitEstablished()
 * must then process Qt events until groupEvent() has stored a final state.
 */
#include "peers/TestServicePublisher.h"

#include "platform/AvahiQtPoll.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>

namespace {

// The caller owns the list and frees it; no entries give a null list. For a=1 and b=2 the head is
// b=2, yet a=1 is announced first. Sizes are passed along, so values may hold zero bytes.
AvahiStringList *stringList(const QList<QByteArray> &txt)
{
    // avahi puts the newest string first and announces the list from its far end.
    AvahiStringList *list = nullptr;
    for (const QByteArray &entry : txt)
        list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t *>(entry.constData()),
                                               size_t(entry.size()));
    return list;
}

} // namespace

struct TestServicePublisher::Impl {
    AvahiQtPoll poll;
    AvahiClient *client = nullptr;
    AvahiEntryGroup *group = nullptr;
    QByteArray name, type;
    quint16 port = 0;
    AvahiEntryGroupState state = AVAHI_ENTRY_GROUP_UNCOMMITED;
    QString error;

    // Only stores the state, which waitEstablished() polls.
    static void groupEvent(AvahiEntryGroup *, AvahiEntryGroupState state, void *userdata)
    {
        static_cast<Impl *>(userdata)->state = state;
    }

    ~Impl()
    {
        // The group goes before its client, since freeing the client frees its groups too. The
        // poll object is a member and so outlives both.
        if (group)
            avahi_entry_group_free(group);
        if (client)
            avahi_client_free(client);
    }
};

TestServicePublisher::TestServicePublisher(const QString &name, const QString &type, quint16 port,
                                           const QList<QByteArray> &txt)
    : TestServicePublisher(name, type, port, txt, QHostAddress())
{
}

TestServicePublisher::TestServicePublisher(const QString &name, const QString &type, quint16 port,
                                           const QList<QByteArray> &txt, const QHostAddress &host)
    : m_impl(std::make_unique<Impl>())
{
    Impl &d = *m_impl;
    d.name = name.toUtf8();
    d.type = type.toUtf8();
    d.port = port;
    int err = 0;
    // Without the no-fail flag, creation fails right here when no daemon is running.
    d.client = avahi_client_new(d.poll.get(), AvahiClientFlags(0), nullptr, nullptr, &err);
    if (!d.client) {
        d.error = QString::fromUtf8(avahi_strerror(err));
        return;
    }
    d.group = avahi_entry_group_new(d.client, &Impl::groupEvent, &d);
    QByteArray hostName;
    // Holds the first error: each later step runs only while it is 0. A failed group makes it
    // negative, so no call below gets a null group.
    int added = d.group ? 0 : avahi_client_errno(d.client);
    if (added == 0 && !host.isNull()) {
        // Twelve random hex digits keep publishers that run side by side from claiming the same
        // host name. No reverse record is published, as the address may already have one under
        // another name.
        hostName = "kelvor-peer-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(12) + ".local";
        AvahiAddress address;
        added = avahi_address_parse(host.toString().toUtf8().constData(), AVAHI_PROTO_UNSPEC, &address)
            ? avahi_entry_group_add_address(d.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_REVERSE,
                                            hostName.constData(), &address)
            : AVAHI_ERR_INVALID_ADDRESS;
    }
    AvahiStringList *list = stringList(txt);
    // A null host name makes Avahi use the machine's own.
    if (added == 0)
        added = avahi_entry_group_add_service_strlst(d.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                     d.name, d.type, nullptr,
                                                     hostName.isEmpty() ? nullptr : hostName.constData(), port, list);
    avahi_string_list_free(list);
    // The commit is tried only when every record was added.
    if (added < 0 || avahi_entry_group_commit(d.group) < 0)
        d.error = QString::fromUtf8(avahi_strerror(avahi_client_errno(d.client)));
}

TestServicePublisher::~TestServicePublisher() = default;

bool TestServicePublisher::waitEstablished()
{
    if (!m_impl->error.isEmpty() || !m_impl->group)
        return false;
    // A guard against a daemon that never answers, not a measurement.
    const QDeadlineTimer deadline(10000);
    for (;;) {
        const auto s = m_impl->state;
        // Uncommitted and registering are the states worth waiting on; the other three are final.
        if (s == AVAHI_ENTRY_GROUP_ESTABLISHED || s == AVAHI_ENTRY_GROUP_COLLISION || s == AVAHI_ENTRY_GROUP_FAILURE
            || deadline.hasExpired())
            break;
        // Returns at once when nothing is pending, so the short sleep keeps the loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(200);
    }
    // After a timeout while registering the text ends in state 1. The stored error makes later
    // calls return false immediately.
    if (m_impl->state != AVAHI_ENTRY_GROUP_ESTABLISHED)
        m_impl->error = u"entry group state %1"_qs.arg(int(m_impl->state));
    return m_impl->state == AVAHI_ENTRY_GROUP_ESTABLISHED;
}

bool TestServicePublisher::replaceTxt(const QList<QByteArray> &txt)
{
    AvahiStringList *list = stringList(txt);
    // Name, type and domain must match those the service was added with, as they select the record
    // to update. It takes effect without another commit, and needs the group to exist.
    const int result = avahi_entry_group_update_service_txt_strlst(
        m_impl->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), m_impl->name, m_impl->type, nullptr, list);
    avahi_string_list_free(list);
    return result >= 0;
}

void TestServicePublisher::withdraw()
{
    // Removes the records but keeps the group, so the service disappears while this object lives
    // on.
    if (m_impl->group)
        avahi_entry_group_reset(m_impl->group);
}

QString TestServicePublisher::error() const
{
    return m_impl->error;
}
