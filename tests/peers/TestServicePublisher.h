#pragma once

// Announces one DNS-SD service through the avahi-daemon of the test environment, for as long as
// the object lives (or until withdraw()).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

class TestServicePublisher {
public:
    TestServicePublisher(const QString &name, const QString &type, quint16 port, const QList<QByteArray> &txt);
    // The same, on a host of its own at that address (a name the daemon announces beside the
    // service), rather than on the daemon's host: parallel tests then never share a TV's address.
    TestServicePublisher(const QString &name, const QString &type, quint16 port, const QList<QByteArray> &txt,
                         const QHostAddress &host);
    ~TestServicePublisher();
    TestServicePublisher(const TestServicePublisher &) = delete;
    TestServicePublisher &operator=(const TestServicePublisher &) = delete;

    // Runs the event loop until the daemon confirms the announcement; false on a failure or a
    // name collision (the tests choose unique names, so the daemon must not rename ours).
    bool waitEstablished();
    bool replaceTxt(const QList<QByteArray> &txt);
    void withdraw();
    QString error() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
