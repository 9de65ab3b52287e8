/*
 * Keeps values in a map keyed by service, account and access group; add, copy and remove first go
 * through injected(), whose status, if there is one, ends them before the map is touched.
 */
#include "platform/MemoryKeychain.h"

std::optional<Keychain::Status> MemoryKeychain::injected(Operation operation, const Item &item)
{
    // Recorded before the fault is asked, so failed operations are listed too.
    calls.emplace_back(operation, item);
    if (fault)
        return fault(operation, item);
    return std::nullopt;
}

Keychain::Status MemoryKeychain::add(const Item &item, const QByteArray &value)
{
    if (auto status = injected(Operation::add, item))
        return *status;
    // An item already there has its value overwritten, and that too is a success.
    m_items[keyOf(item)] = value;
    return Status::success;
}

Keychain::Status MemoryKeychain::copy(const Item &item, QByteArray *value)
{
    if (auto status = injected(Operation::copy, item))
        return *status;
    const auto found = m_items.find(keyOf(item));
    if (found == m_items.end())
        return Status::notFound;
    // With a null pointer the call only tells whether the item is there.
    if (value)
        *value = found->second;
    return Status::success;
}

Keychain::Status MemoryKeychain::remove(const Item &item)
{
    if (auto status = injected(Operation::remove, item))
        return *status;
    return m_items.erase(keyOf(item)) ? Status::success : Status::notFound;
}

std::optional<QByteArray> MemoryKeychain::stored(const Item &item) const
{
    const auto found = m_items.find(keyOf(item));
    if (found == m_items.end())
        return std::nullopt;
    return found->second;
}
