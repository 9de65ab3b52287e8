#pragma once

// A fake Samsung set, written from the set's side of its remote-control channel: a web socket on
// 8002 (TLS, self-signed) and 8001 (plain) at the channel's path. It chatters a few unrelated
// events first, then accepts a phone that brings a token it handed out at once, and any other
// after its user answered the prompt (longer than the phone's one-second wait), handing out a
// token on the secure port.

#include "peers/TestTVSet.h"

#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <vector>

class TestSamsungSet : public TestTVSet {
public:
    static constexpr quint16 securePort = 8002;
    static constexpr quint16 plainPort = 8001;

    struct Options {
        QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
        Ports ports {};
        int approvalDelayMs = 1500;   // how long the user takes to answer the prompt
        bool approves = true;         // the user's answer
    };

    struct Channel {
        bool secure = false;
        QUrl requestUrl;   // path and query as the phone asked for them
    };
    struct Received {
        int channel = 0;   // index into channels()
        QString text;
    };

    explicit TestSamsungSet(Options options);

    const std::vector<Channel> &channels() const { return m_channels; }
    const std::vector<Received> &received() const { return m_received; }
    // The received messages as JSON objects, in order.
    std::vector<QJsonObject> messages() const;
    // Connections the set asked its user about, and the tokens it handed out.
    int prompts() const { return m_prompts; }
    const QStringList &tokens() const { return m_tokens; }
    void setApproves(bool approves) { m_options.approves = approves; }
    // Accepts this token without a prompt, as if it had been handed out earlier.
    void allowKey(const QString &token) { m_tokens << token; }

protected:
    void serve(QWebSocket *socket, const QUrl &requestUrl, bool secure) override;

private:
    void accept(QWebSocket *socket, bool secure, const QString &token);

    Options m_options;
    std::vector<Channel> m_channels;
    std::vector<Received> m_received;
    int m_prompts = 0;
    QStringList m_tokens;
};
