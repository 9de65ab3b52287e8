#pragma once

#include <QByteArray>
#include <QString>

// Generic-password items in the user's keyring. An item is named by service, account and access
// group; an empty access group marks the item as this device's own, and since the group is always
// part of the match, a lookup of one variant never finds the other.
class Keychain {
public:
    // Signed numbers, so a log line can show them as the platform's keychain does.
    enum class Status : int {
        success = 0,
        notFound = -25300,
        groupUnavailable = -34018,
        other = -25291,
    };

    struct Item {
        QString service;
        QString account;
        QString accessGroup;   // empty: this device only

        friend bool operator==(const Item &, const Item &) = default;
    };

    virtual ~Keychain() = default;

    // Adds the item with that value; an existing item with the same three names is replaced.
    virtual Status add(const Item &item, const QByteArray &value) = 0;
    // The item's value in *value on success.
    virtual Status copy(const Item &item, QByteArray *value) = 0;
    // Deletes the item; notFound when there was none.
    virtual Status remove(const Item &item) = 0;

    // The Secret Service of the user's session.
    static Keychain &system();
};
