/*
 * Records what reaches the phone end as text lines and lets watch tests wait for arrival instead
 * of sleeping. JSON messages and binary ones append to one list, so their relative order is kept.
 * Before a test reads that list, a numbered marker goes from the watch to the phone behind
 * whatever was sent earlier, and then the list is handed over and emptied in one step.
 */
#include "WatchTestSupport.h"

#include <QJsonDocument>
#include <QtEndian>

#include <bit>
#include <charconv>

namespace watchtest {

QString describeData(const QByteArray &data)
{
    // Byte 0 is the kind, and two big-endian floats start at 1 and 5: 02 3F800000 3F000000 reads
    // "2 1 0.5".
    if (data.size() != 9)
        return u"(%1 bytes)"_qs.arg(data.size());
    // Each float in the fewest digits that read back as that float.
    const auto number = [&](int at) {
        char text[32];
        const float value = std::bit_cast<float>(qFromBigEndian<quint32>(data.constData() + at));
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return QString::fromLatin1(text, end - text);
    };
    return QString::number(quint8(data[0])) + u' ' + number(1) + u' ' + number(5);
}

Phone::Phone()
{
    session.onMessage = [this](const QJsonObject &m) {
        if (!m.contains(u"marker"_qs))
            received << QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact));
    };
    session.onMessageData = [this](const QByteArray &d) { received << describeData(d); };
    session.activate();
}

bool Phone::settle(WatchSession &watch)
{
    if (!watch.isReachable())
        return true;   // nothing can be on its way
    // Numbers start at 1, since a message without a marker reads as 0 below. A marker left from a
    // timed-out call has a smaller number and cannot end this wait.
    const int marker = ++m_markers;
    bool back = false;
    auto previous = session.onMessage;
    session.onMessage = [&, previous](const QJsonObject &m) {
        if (m.value(u"marker"_qs).toInt() == marker)
            back = true;
        previous(m);
    };
    watch.sendMessage({{u"marker"_qs, marker}});
    const bool ok = test::waitFor([&] { return back; });
    // The temporary handler refers to locals of this call, so it must not outlive it.
    session.onMessage = previous;
    return ok;
}

void LinkFixture::SetUp()
{
    ASSERT_TRUE(test::waitFor([&] { return phone->session.activationState() == WatchSession::ActivationState::activated; }));
    link = std::make_unique<WatchLink>(session);
    ASSERT_TRUE(test::waitFor([&] { return link->phoneReachable(); }));
    ASSERT_TRUE(test::waitFor([&] { return phone->received.contains(uR"({"hello":1})"_qs); }));
    phone->received.clear();
}

void LinkFixture::advance(double seconds)
{
    clock.advance(seconds);
    queue.runDue();
}

QStringList LinkFixture::sentSinceLast()
{
    EXPECT_TRUE(phone->settle(session));
    return std::exchange(phone->received, {});
}

} // namespace watchtest
