#pragma once

// The one-shot sender's race: dials every endpoint at once, takes the first connection that is ready
// as the winner, cancels the others, writes the payload on the winner and closes it. Everything
// happens on the thread the race lives on (its own, in the sender); the caller is resumed once.
// Only the sender and its tests use this.

#include "Kelvor/client/QuickSenderTypes.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QuickSenderRace : public std::enable_shared_from_this<QuickSenderRace> {
public:
    // Runs the work on the race's thread once the delay has passed.
    using Delay = std::function<void(double seconds, std::function<void()> work)>;
    using Continuation = std::function<void(const QuickSender::Outcome &)>;

    // The secret only ever becomes the TLS parameters of each connection.
    QuickSenderRace(std::vector<QuickSender::Endpoint> endpoints, const QString &secret, QByteArray payload,
                    Delay delay);
    ~QuickSenderRace();
    QuickSenderRace(const QuickSenderRace &) = delete;
    QuickSenderRace &operator=(const QuickSenderRace &) = delete;

    // On the race's thread: dials every endpoint and arms the time limit. The continuation runs
    // once, on this thread, never from inside this call.
    void start(double timeout, Continuation continuation);

    // Once the outcome is known and every connection is closed (later than the outcome when the
    // time limit passed while the winner was writing). The race may be released from inside it.
    std::function<void()> onDone;

    // What happened so far, for tests: connections made, those that failed or waited, the winner's
    // position among them, and whether the winner's write went out.
    int connectionCount() const { return int(m_connections.size()); }
    int failedCount() const { return m_failed; }
    std::optional<int> winnerIndex() const;
    bool isDone() const { return m_done; }

    class Connection;

private:
    void handle(Connection *connection, bool ready);
    void won(Connection *connection);
    void written(const std::optional<QString> &error);
    void finish(const QuickSender::Outcome &outcome);
    void checkDone();

    const std::vector<QuickSender::Endpoint> m_endpoints;
    const std::function<LinkParameters()> m_parameters;
    const QByteArray m_payload;
    const Delay m_delay;
    std::vector<std::unique_ptr<Connection>> m_connections;   // in the order of the endpoints
    std::optional<Continuation> m_continuation;
    Connection *m_winner = nullptr;
    bool m_winnerClosed = false;
    int m_failed = 0;
    bool m_done = false;
};
