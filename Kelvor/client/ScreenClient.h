#pragma once

// The screen stream's client. For now only the states it reports, which the connection object
// publishes; the stream itself joins later.

#include <QString>

#include <variant>

class ScreenClient {
public:
    struct Failed {
        QString text;   // the ready sentence for the user
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct Connecting {
        friend bool operator==(const Connecting &, const Connecting &) = default;
    };
    struct Showing {
        friend bool operator==(const Showing &, const Showing &) = default;
    };
    using State = std::variant<Failed, Connecting, Showing>;
};
