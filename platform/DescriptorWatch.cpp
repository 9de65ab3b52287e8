/*
 * Turns up to two socket notifiers into plain callbacks; the write one starts switched off and
 * follows setWriteWanted, and destruction retires both without deleting them on the spot.
 */
#include "platform/DescriptorWatch.h"

#include <QSocketNotifier>

namespace {

QSocketNotifier *notifier(int descriptor, QSocketNotifier::Type type, std::function<void()> callback)
{
    if (!callback)
        return nullptr;
    auto *made = new QSocketNotifier(descriptor, type);
    QObject::connect(made, &QSocketNotifier::activated, made, [callback = std::move(callback)] { callback(); });
    return made;
}

} // namespace

DescriptorWatch::DescriptorWatch(int descriptor, std::function<void()> readable, std::function<void()> writable)
    : m_reader(notifier(descriptor, QSocketNotifier::Read, std::move(readable)))
    , m_writer(notifier(descriptor, QSocketNotifier::Write, std::move(writable)))
{
    if (m_writer)
        m_writer->setEnabled(false);
}

DescriptorWatch::~DescriptorWatch()
{
    for (QSocketNotifier *retired : {m_reader, m_writer}) {
        if (!retired)
            continue;
        QObject::disconnect(retired, nullptr, nullptr, nullptr);
        retired->setEnabled(false);
        // The destructor may be running inside this notifier's own activated signal, where a
        // direct delete would free the sender in the middle of its emission.
        retired->deleteLater();
    }
}

void DescriptorWatch::setWriteWanted(bool wanted)
{
    if (m_writer)
        m_writer->setEnabled(wanted);
}
