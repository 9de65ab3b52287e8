#pragma once

// What the pairing sheet needs of TV discovery: the TVs found on the network so far, word when
// that list changes, and the brand of a set at an address the user typed.

#include "Kelvor/tv/FoundTV.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class RemoteClient;

class TVSearch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Without duplicates, sorted by name.
    virtual std::vector<FoundTV> found() const = 0;
    // Answers once, on the main thread, never from inside the call: the set's brand, or none when
    // nothing there answers as an LG, Samsung or Android TV set.
    virtual void detectTVBrand(const QString &host, std::function<void(std::optional<TVBrand>)> completion) = 0;

signals:
    void foundChanged();
};

// The search of the connection object's own TV discovery, which runs while the client runs.
class DiscoveryTVSearch : public TVSearch {
    Q_OBJECT
public:
    explicit DiscoveryTVSearch(RemoteClient &client, QObject *parent = nullptr);

    std::vector<FoundTV> found() const override;
    void detectTVBrand(const QString &host, std::function<void(std::optional<TVBrand>)> completion) override;

private:
    QPointer<RemoteClient> m_client;
};
