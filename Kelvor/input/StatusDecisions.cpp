/*
 * Turns the remote client's state into the words, symbols, tint and choices that the status views
 * show. StatusSnapshot::of reads the client once, and the functions in Status then work from that
 * snapshot alone, plus a name fitter for two of them. They keep no state between calls and can be
 * called in any order. Most are chains of early returns, so the order of the tests decides which
 * state wins when several hold.
 */
#include "Kelvor/input/StatusDecisions.h"

#include "Kelvor/core/Names.h"
#include "Kelvor/core/PairingLink.h"
#include "Kelvor/core/Targets.h"
#include "Kelvor/input/DeviceMenu.h"

#include <array>

namespace {

// An empty state matches no T, so callers can ask without checking for a TV state first.
template <typename T>
bool is(const std::optional<TVState> &state)
{
    return state && std::holds_alternative<T>(*state);
}

// U+2011 is a hyphen that does not break, so wrapping cannot split the word over two lines.
const QString wifi = u"Wi\u2011Fi"_qs;

// The name as it goes into one of the connecting view's sentences.
QString inSentence(const QString &name, const Status::NameFit &fit)
{
    // Fitting comes before isolating, so the fitter sees the bare name and cannot cut off anything
    // isolated() puts around it. Without a fitter the name stays whole.
    return Names::isolated(fit ? fit(name) : name);
}

} // namespace

StatusSnapshot StatusSnapshot::of(const RemoteClient &client)
{
    // The fields are read one after another, so they agree with each other only if the client does
    // not change in between.
    StatusSnapshot s;
    s.state = client.state();
    s.tvState = client.tvState();
    s.macHasAccessibility = client.macHasAccessibility();
    s.computers = client.computers();
    s.tvs = client.tvs();
    s.selectedID = client.selectedID();
    s.activeKind = client.activeKind();
    s.activeRttMs = client.activeRttMs();
    s.screenState = client.screenState();
    return s;
}

const Computer *StatusSnapshot::selectedComputer() const
{
    // The result points into the snapshot's own list: it must not outlive the snapshot or a change
    // to that list.
    for (const Computer &computer : computers)
        if (computer.id == selectedID)
            return &computer;
    return nullptr;
}

const TVDevice *StatusSnapshot::selectedTV() const
{
    for (const TVDevice &tv : tvs)
        if (tv.id == selectedID)
            return &tv;
    return nullptr;
}

std::optional<QString> StatusSnapshot::selectedName() const
{
    if (const Computer *computer = selectedComputer())
        return computer->name;
    if (const TVDevice *tv = selectedTV())
        return tv->name;
    return std::nullopt;
}

QString toRaw(Tint tint)
{
    // The enumerator's value is the index and nothing checks it, so this list must follow the
    // order of Tint and grow with it.
    static const std::array names{u"secondary"_qs, u"yellow"_qs, u"green"_qs, u"orange"_qs};
    return names[std::size_t(tint)];
}

namespace Status {

QString deviceSymbol(const StatusSnapshot &s)
{
    if (s.selectedTV())
        return u"tv"_qs;
    const Computer *computer = s.selectedComputer();
    // With nothing selected the symbol is the Mac's.
    return computerSymbol(computer ? computer->platform : HostPlatform::mac);
}

QString brandTitle(TVBrand brand)
{
    switch (brand) {
    case TVBrand::lg: return u"LG webOS"_qs;
    case TVBrand::samsung: return u"Samsung"_qs;
    case TVBrand::androidTV: return u"Android TV"_qs;
    }
    return {};
}

Tint tint(const StatusSnapshot &s)
{
    // The accessibility flag counts only once the client is neither searching nor connecting.
    if (std::holds_alternative<RemoteClient::Searching>(s.state))
        return Tint::secondary;
    if (std::holds_alternative<RemoteClient::Connecting>(s.state))
        return Tint::yellow;
    return s.macHasAccessibility ? Tint::green : Tint::orange;
}

QString pillTitle(const StatusSnapshot &s)
{
    std::optional<QString> name = s.selectedName();
    if (name)
        name = Names::isolated(*name);
    if (std::holds_alternative<RemoteClient::Searching>(s.state))
        return name ? u"Se caută "_qs + *name : u"Se caută"_qs;
    // The name comes from the connected state, not from the selection. It is isolated only when it
    // follows other words.
    if (const auto *connected = std::get_if<RemoteClient::Connected>(&s.state))
        return s.macHasAccessibility ? connected->name : u"Permite Accesibilitatea pe "_qs + Names::isolated(connected->name);
    // Reached only when neither searching nor connected, so a TV state never hides those two
    // titles.
    if (is<TVStates::WaitingForApproval>(s.tvState))
        return u"Acceptă pe televizor"_qs;
    if (is<TVStates::NeedsCode>(s.tvState))
        return u"Introdu codul de pe TV"_qs;
    if (is<TVStates::Failed>(s.tvState))
        return name.value_or(u"TV"_qs) + u" nu răspunde"_qs;
    return u"Se conectează la "_qs + name.value_or(u"calculator"_qs);
}

std::optional<QString> pillLinkSymbol(const StatusSnapshot &s)
{
    if (!s.connected() || !s.activeKind)
        return std::nullopt;
    return DeviceMenu::linkSymbol(*s.activeKind);
}

std::optional<QString> pillLatency(const StatusSnapshot &s)
{
    // The latency appears only beside a link symbol. The test is for presence, not value: a
    // measured 0 shows as "0 ms".
    if (!pillLinkSymbol(s) || !s.activeRttMs)
        return std::nullopt;
    return QString::number(*s.activeRttMs) + u" ms"_qs;
}

QString connectingSymbol(const StatusSnapshot &s)
{
    return s.nothingPaired() ? u"qrcode.viewfinder"_qs : deviceSymbol(s);
}

QString connectingTitle(const StatusSnapshot &s, const NameFit &fit)
{
    if (s.nothingPaired())
        return u"Asociază un calculator sau un TV"_qs;
    // Each path in this branch returns, so with a TV selected the client's own state plays no part
    // in the title.
    if (const TVDevice *tv = s.selectedTV()) {
        if (is<TVStates::WaitingForApproval>(s.tvState))
            return u"Acceptă pe televizor"_qs;
        if (is<TVStates::NeedsCode>(s.tvState))
            return u"Codul de pe televizor"_qs;
        if (is<TVStates::Failed>(s.tvState))
            return u"Nu mă pot conecta la "_qs + inSentence(tv->name, fit);
        return u"Se conectează la "_qs + inSentence(tv->name, fit) + u"…"_qs;
    }
    const std::optional<QString> selected = s.selectedName();
    // Something can be paired while the selected ID matches no device; the title then reads "Caut
    // Mac-ul…" while searching.
    const QString name = selected ? inSentence(*selected, fit) : u"Mac-ul"_qs;
    if (std::holds_alternative<RemoteClient::Connecting>(s.state))
        return u"Se conectează la "_qs + name + u"…"_qs;
    return u"Caut "_qs + name + u"…"_qs;
}

QString connectingSubtitle(const StatusSnapshot &s, const NameFit &fit)
{
    if (s.nothingPaired())
        return u"Pornește Kelvor Host pe Mac sau pe Windows și scanează codul QR de pe ecranul lui, sau adaugă "
               u"un televizor LG, Samsung ori Android TV din aceeași rețea."_qs;
    if (const TVDevice *tv = s.selectedTV()) {
        // The failure's own text replaces the advice, unchanged.
        if (const auto *failed = s.tvState ? std::get_if<TVStates::Failed>(&*s.tvState) : nullptr)
            return failed->text;
        if (is<TVStates::WaitingForApproval>(s.tvState))
            return u"Pe "_qs + inSentence(tv->name, fit) + u" a apărut o întrebare: alege Permite / Accept cu telecomanda. O singură dată."_qs;
        if (is<TVStates::NeedsCode>(s.tvState))
            return u"Scrie aici codul de 6 caractere afișat acum pe "_qs + inSentence(tv->name, fit) + u'.';
        return brandTitle(tv->brand) + u" · "_qs + tv->host + u". Televizorul trebuie să fie pornit și în aceeași rețea "_qs
               + wifi + u'.';
    }
    const Computer *computer = s.selectedComputer();
    // Only a selected Windows computer gets this text. No selection falls through to the Mac's, in
    // line with deviceSymbol().
    if (computer && computer->platform == HostPlatform::windows)
        return u"Pornește Kelvor Host pe Windows. Telefonul se conectează singur pe cea mai rapidă cale: rețea locală "
               u"sau Tailscale."_qs;
    return u"Pornește Kelvor Host pe Mac. Telefonul se conectează singur pe cea mai rapidă cale: rețea locală, "
           u"Tailscale sau Bluetooth."_qs;
}

ActionRow actionRow(const StatusSnapshot &s)
{
    if (is<TVStates::NeedsCode>(s.tvState))
        return ActionRow::codeEntry;
    if (is<TVStates::Failed>(s.tvState))
        return ActionRow::retry;
    // Waiting for approval also ends here: the user answers on the TV, so the phone offers no
    // action.
    return ActionRow::none;
}

QString toRaw(ActionRow row)
{
    static const std::array names{u"none"_qs, u"codeEntry"_qs, u"retry"_qs};
    return names[std::size_t(row)];
}

std::optional<Labelled> deviceMenuLabel(const StatusSnapshot &s)
{
    if (s.nothingPaired())
        return std::nullopt;
    // One target leaves nothing to switch to, so the menu offers adding; from two on it offers
    // another device.
    if (s.targetCount() < 2)
        return Labelled{u"Adaugă dispozitiv"_qs, u"plus"_qs};
    return Labelled{u"Alt dispozitiv"_qs, u"arrow.left.arrow.right"_qs};
}

Labelled scanButton()
{
    return {u"Scanează codul QR"_qs, u"qrcode.viewfinder"_qs};
}

bool codeComplete(const QString &code)
{
    // Counts characters as the user sees them: a letter followed by a combining accent is one,
    // though QString::size() would give two.
    return graphemeCount(code) == 6;
}

ScreenOverlay screenOverlay(const StatusSnapshot &s)
{
    // A picture on show or a failure decides before the connection is asked, so a failure stays
    // visible after a disconnect. Loading needs a connection.
    if (s.screenState && std::holds_alternative<ScreenClient::Showing>(*s.screenState))
        return ScreenOverlay::nothing;
    if (s.screenState && std::holds_alternative<ScreenClient::Failed>(*s.screenState))
        return ScreenOverlay::failed;
    return s.connected() ? ScreenOverlay::loading : ScreenOverlay::nothing;
}

QString toRaw(ScreenOverlay overlay)
{
    static const std::array names{u"nothing"_qs, u"loading"_qs, u"failed"_qs};
    return names[std::size_t(overlay)];
}

std::optional<QString> screenFailure(const StatusSnapshot &s)
{
    // Holds a text exactly when screenOverlay() answers failed.
    if (const auto *failed = s.screenState ? std::get_if<ScreenClient::Failed>(&*s.screenState) : nullptr)
        return failed->text;
    return std::nullopt;
}

} // namespace Status
