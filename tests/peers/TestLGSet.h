#pragma once

// A fake LG webOS set, written from the set's side of the protocol: SSAP over a web socket on 3001
// (TLS, self-signed) and 3000 (plain), system information, registration with an approval prompt
// that takes a while and ends with a client key, and a pointer input socket whose frames it keeps.

#include "peers/TestTVSet.h"

#include <QJsonObject>
#include <QStringList>

#include <vector>

class TestLGSet : public TestTVSet {
public:
    static constexpr quint16 securePort = 3001;
    static constexpr quint16 plainPort = 3000;

    struct Options {
        QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
        Ports ports {};
        int promptDelayMs = 300;   // how long the user takes to answer the prompt
        bool approves = true;      // the user's answer
    };

    struct Received {
        bool pointer = false;   // on a pointer socket, else on a main socket
        bool secure = false;
        QString text;
    };

    explicit TestLGSet(Options options);

    // Every text frame received, in order.
    const std::vector<Received> &received() const { return m_received; }
    // The main sockets' messages as JSON objects, and the pointer sockets' frames.
    std::vector<QJsonObject> mainMessages() const;
    QStringList pointerFrames() const;
    // Registrations the set asked its user about, and the client keys it handed out.
    int prompts() const { return m_prompts; }
    const QStringList &clientKeys() const { return m_clientKeys; }
    void setApproves(bool approves) { m_options.approves = approves; }
    // Accepts this key without a prompt, as if it had been handed out earlier.
    void allowKey(const QString &key) { m_clientKeys << key; }

protected:
    void serve(QWebSocket *socket, const QUrl &requestUrl, bool secure) override;

private:
    struct Session;
    void handleMain(QWebSocket *socket, const std::shared_ptr<Session> &session, const QString &text);
    void registerClient(QWebSocket *socket, const std::shared_ptr<Session> &session, const QJsonObject &payload);

    Options m_options;
    std::vector<Received> m_received;
    int m_prompts = 0;
    QStringList m_clientKeys;
};
