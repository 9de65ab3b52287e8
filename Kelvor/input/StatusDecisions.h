#pragma once

// What the connection status views show, decided from what the connection object says at one
// moment: the pill's tint, title and link, the connecting view's rows, the screen mode's overlay.
// Pure functions over a snapshot, so every case can be checked without a window.

#include "Kelvor/client/RemoteClient.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// What the status views read of the connection object.
struct StatusSnapshot {
    RemoteClient::State state = RemoteClient::Searching{};
    std::optional<TVState> tvState;
    bool macHasAccessibility = true;
    std::vector<Computer> computers;
    std::vector<TVDevice> tvs;
    std::optional<QString> selectedID;
    std::optional<LinkKind> activeKind;
    std::optional<int> activeRttMs;
    std::optional<ScreenClient::State> screenState;

    static StatusSnapshot of(const RemoteClient &client);

    bool connected() const { return std::holds_alternative<RemoteClient::Connected>(state); }
    bool nothingPaired() const { return computers.empty() && tvs.empty(); }
    const Computer *selectedComputer() const;
    const TVDevice *selectedTV() const;
    // The selected computer's name, else the selected TV's.
    std::optional<QString> selectedName() const;
    std::size_t targetCount() const { return computers.size() + tvs.size(); }
};

// The colours a state is told in.
enum class Tint { secondary, yellow, green, orange };
QString toRaw(Tint tint);

// A label: a text and the name of the symbol beside it.
struct Labelled {
    QString text;
    QString symbol;
    friend bool operator==(const Labelled &, const Labelled &) = default;
};

namespace Status {

// "tv" for a TV, "pc" for a Windows computer, "macbook" otherwise (nothing selected included).
QString deviceSymbol(const StatusSnapshot &s);
// A brand as the app names it wherever a TV is shown or found ("LG webOS", "Samsung", "Android TV").
QString brandTitle(TVBrand brand);

Tint tint(const StatusSnapshot &s);
QString pillTitle(const StatusSnapshot &s);
// The active link's symbol and latency ("23 ms"), shown only while connected.
std::optional<QString> pillLinkSymbol(const StatusSnapshot &s);
std::optional<QString> pillLatency(const StatusSnapshot &s);

QString connectingSymbol(const StatusSnapshot &s);
// The selected device's name as the view has room for it (cut short); the name whole when none is given.
using NameFit = std::function<QString(const QString &name)>;
QString connectingTitle(const StatusSnapshot &s, const NameFit &fit = {});
QString connectingSubtitle(const StatusSnapshot &s, const NameFit &fit = {});

// Row 4 of the connecting view.
enum class ActionRow { none, codeEntry, retry };
ActionRow actionRow(const StatusSnapshot &s);
QString toRaw(ActionRow row);

// Row 5: the device menu's label when something is paired, none when the scan button stands there.
std::optional<Labelled> deviceMenuLabel(const StatusSnapshot &s);
Labelled scanButton();

// A pairing code can be handed over when it holds exactly six user-perceived characters.
bool codeComplete(const QString &code);

// What the screen mode's overlay shows.
enum class ScreenOverlay { nothing, loading, failed };
ScreenOverlay screenOverlay(const StatusSnapshot &s);
QString toRaw(ScreenOverlay overlay);
std::optional<QString> screenFailure(const StatusSnapshot &s);

} // namespace Status
