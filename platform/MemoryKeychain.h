#pragma once

#include "platform/Keychain.h"

#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

// An in-memory keychain whose operations can be made to fail, for tests of the callers' fallbacks.
class MemoryKeychain : public Keychain {
public:
    enum class Operation { add, copy, remove };

    // Asked before every operation; a status makes the operation fail with it and change nothing.
    std::function<std::optional<Status>(Operation, const Item &)> fault;
    // Every operation asked for, in order.
    std::vector<std::pair<Operation, Item>> calls;

    Status add(const Item &item, const QByteArray &value) override;
    Status copy(const Item &item, QByteArray *value) override;
    Status remove(const Item &item) override;

    // The value stored for the item, read without being recorded.
    std::optional<QByteArray> stored(const Item &item) const;
    size_t size() const { return m_items.size(); }

private:
    std::optional<Status> injected(Operation operation, const Item &item);
    using Key = std::tuple<QString, QString, QString>;
    static Key keyOf(const Item &item) { return {item.service, item.account, item.accessGroup}; }
    std::map<Key, QByteArray> m_items;
};
