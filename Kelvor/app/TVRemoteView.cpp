/*
 * Runs the TV remote: it turns names from the layout into TV keys and application launches, and
 * keeps the applications grid and its editor in step with the selected TV. A press arrives as a
 * name, is checked against commandKeys or the visible applications, goes to the client as a
 * command, and ends in tap, which counts it and plays the haptic. Changes to the applications all
 * pass through appsChanged, whose handler showApps refills both models. The hidden set is not kept
 * here but read from the stored defaults whenever it is needed.
 */
#include "Kelvor/app/TVRemoteView.h"

#include "Kelvor/app/TVAppsGrid.h"
#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/core/Settings.h"
#include "platform/Defaults.h"
#include "platform/Haptics.h"
#include "platform/KeyedRows.h"

#include <algorithm>
#include <array>

namespace {

// Launches are logged as the connection object's own lines.
constexpr QStringView launchLogIdentifier = u"Kelvor/client/RemoteClient";

TVRemoteView::Key key(TVKey k, const QString &symbol, const QString &label)
{
    return {k, symbol, {}, label};
}

TVRemoteView::Key wideKey(TVKey k, const QString &symbol, const QString &label)
{
    return {k, symbol, {}, label, true};
}

TVRemoteView::Key digit(int n)
{
    // The digit serves as both the visible text and the label, with no symbol: digit(7) gives
    // digit7 showing "7".
    const QString face = QString::number(n);
    return {TVRemoteView::digitKey(n), {}, face, face, true};
}

QVariantMap faceModel(const TVRemoteView::Key &key)
{
    // The key travels as its raw name, the same form pressKey turns back into a TVKey.
    return {{u"key"_qs, toRaw(key.key)}, {u"symbol"_qs, key.symbol}, {u"text"_qs, key.text},
            {u"label"_qs, key.label}, {u"wide"_qs, key.wide}, {u"prominent"_qs, key.prominent},
            {u"red"_qs, key.red}};
}

// An application's name tells it apart on one TV.
const RowRoles<TVApp> &tileRoles()
{
    static const RowRoles<TVApp> roles{{"name", &TVApp::name}, {"symbol", &TVApp::symbol}};
    return roles;
}

// One line of the applications editor. Hidden applications have a line too, with shown false, so
// that they can be switched back on.
struct EditorRow {
    TVApp app;
    bool shown = true;
};

const RowRoles<EditorRow> &editorRoles()
{
    static const RowRoles<EditorRow> roles{
        {"name", [](const EditorRow &row) { return row.app.name; }},
        {"symbol", [](const EditorRow &row) { return row.app.symbol; }},
        {"shown", &EditorRow::shown},
    };
    return roles;
}

} // namespace

const std::vector<TVRemoteView::Key> &TVRemoteView::commandKeys()
{
    // Built once and used twice: keysModel makes the faces from it, and pressKey accepts only keys
    // found in it. A key added here is therefore both drawn from and allowed.
    static const std::vector<Key> keys = [] {
        // Power and play/pause are made ahead of the list because the helpers have no parameter
        // for red or prominent.
        Key power = key(TVKey::power, u"power"_qs, u"Pornit / oprit"_qs);
        power.red = true;
        Key playPause = wideKey(TVKey::playPause, u"playpause.fill"_qs, u"Redare / pauză"_qs);
        playPause.prominent = true;
        std::vector<Key> list{
            power,
            key(TVKey::input, u"rectangle.on.rectangle"_qs, u"Intrări (HDMI)"_qs),
            key(TVKey::settings, u"gearshape"_qs, u"Setări"_qs),
            key(TVKey::captions, u"captions.bubble"_qs, u"Subtitrări"_qs),
            key(TVKey::up, u"chevron.up"_qs, u"Sus"_qs),
            key(TVKey::down, u"chevron.down"_qs, u"Jos"_qs),
            key(TVKey::left, u"chevron.left"_qs, u"Stânga"_qs),
            key(TVKey::right, u"chevron.right"_qs, u"Dreapta"_qs),
            {TVKey::ok, {}, u"OK"_qs, u"OK"_qs},
            wideKey(TVKey::back, u"arrow.uturn.backward"_qs, u"Înapoi"_qs),
            wideKey(TVKey::home, u"house.fill"_qs, u"Acasă"_qs),
            wideKey(TVKey::guide, u"list.bullet.rectangle"_qs, u"Ghid TV"_qs),
            key(TVKey::volumeUp, u"plus"_qs, u"Volum mai mare"_qs),
            key(TVKey::volumeDown, u"minus"_qs, u"Volum mai mic"_qs),
            key(TVKey::mute, u"speaker.slash.fill"_qs, u"Fără sunet"_qs),
            key(TVKey::info, u"info.circle"_qs, u"Informații"_qs),
            key(TVKey::channelUp, u"chevron.up"_qs, u"Canalul următor"_qs),
            key(TVKey::channelDown, u"chevron.down"_qs, u"Canalul anterior"_qs),
        };
        for (int n = 1; n <= 9; ++n)
            list.push_back(digit(n));
        list.push_back(digit(0));
        list.push_back(wideKey(TVKey::deleteKey, u"delete.left"_qs, u"Șterge"_qs));
        list.push_back(wideKey(TVKey::rewind, u"backward.fill"_qs, u"Înapoi rapid"_qs));
        list.push_back(playPause);
        list.push_back(wideKey(TVKey::fastForward, u"forward.fill"_qs, u"Înainte rapid"_qs));
        return list;
    }();
    return keys;
}

TVRemoteView::Key TVRemoteView::digitsToggle()
{
    return {TVKey::ok, {}, u"123"_qs, u"Cifre"_qs};
}

TVKey TVRemoteView::digitKey(int digit)
{
    static constexpr std::array digits{TVKey::digit0, TVKey::digit1, TVKey::digit2, TVKey::digit3, TVKey::digit4,
                                       TVKey::digit5, TVKey::digit6, TVKey::digit7, TVKey::digit8, TVKey::digit9};
    // The position in the array is the digit itself, so the order must stay 0 to 9. Anything else
    // makes at() throw std::out_of_range; a negative digit becomes a huge index first and ends the
    // same way.
    return digits.at(std::size_t(digit));
}

TVRemoteView::TVRemoteView(RemoteClient &client, QObject *parent)
    : QObject(parent), m_client(&client), m_tiles(tileRoles().makeModel(this)),
      m_editorRows(editorRoles().makeModel(this))
{
    haptic = [](const HapticRequest &request) { Haptics::shared().play(request); };
    // The refill hangs on appsChanged rather than on the client's signals, so an edit made in
    // setAppShown and a change of TV take the same path.
    connect(this, &TVRemoteView::appsChanged, this, &TVRemoteView::showApps);
    // The first fill is called directly, since no signal has announced anything yet.
    showApps();
    // The title, the grid and the editor follow the selection and the paired TVs while open.
    for (auto signal : {&RemoteClient::tvsChanged, &RemoteClient::selectedIDChanged}) {
        connect(&client, signal, this, &TVRemoteView::titleChanged);
        connect(&client, signal, this, &TVRemoteView::appsChanged);
    }
}

TVRemoteView::~TVRemoteView() = default;

void TVRemoteView::press(TVKey key)
{
    // With the client gone nothing is sent, yet the tap is still counted and felt.
    if (m_client)
        m_client->sendTVCommand(TVCommands::Key{key});
    tap();
}

void TVRemoteView::open(const TVApp &app)
{
    if (m_client)
        m_client->sendTVCommand(TVCommands::Launch{app});
    AppLog::log(u"TV: deschide "_qs + app.name, launchLogIdentifier);
    tap();
}

void TVRemoteView::tap()
{
    // Counted before the haptics setting is looked at, so tapsChanged is emitted even when
    // vibration is off.
    ++m_taps;
    emit tapsChanged();
    // The setting is read at each tap: the settings sheet may have changed it meanwhile.
    const bool on = Settings::hapticsSetting.read();
    if (on && haptic)
        haptic(impact());
}

void TVRemoteView::pressKey(const QString &name)
{
    // Two checks: the name must be a known TVKey, and that key must have a button in commandKeys.
    // A name failing either is ignored without a tap.
    const auto raw = tvKeyFromRaw(name);
    if (!raw)
        return;
    const auto &keys = commandKeys();
    if (std::any_of(keys.begin(), keys.end(), [&](const Key &k) { return k.key == *raw; }))
        press(*raw);
}

void TVRemoteView::toggleNumbers()
{
    m_showNumbers = !m_showNumbers;
    emit showNumbersChanged();
}

void TVRemoteView::openApp(const QString &name)
{
    // Searching only the visible applications means a name that is hidden, or has no launch id for
    // this brand, opens nothing.
    for (const TVApp &app : visibleApps()) {
        if (app.name == name) {
            open(app);
            return;
        }
    }
}

bool TVRemoteView::isAppShown(const QString &name) const
{
    // Only the hidden set is asked, so a name that no application has also counts as shown.
    return !TVAppsGrid::hiddenAppNames(hiddenApps()).contains(name);
}

void TVRemoteView::setAppShown(const QString &name, bool shown)
{
    const auto offered = apps();
    // Checked against apps and not visibleApps, because a hidden application must be found to be
    // shown again. With no TV selected the list is empty and nothing is written.
    if (std::none_of(offered.begin(), offered.end(), [&](const TVApp &app) { return app.name == name; }))
        return;
    // Read and written in one step, so a change another writer made meanwhile is kept.
    const bool stored = Defaults::standard().update<QString>(TVAppsGrid::hiddenAppsKey, [&](std::optional<QString> hidden) {
        // Nothing stored yet counts as the empty set: hiding "X" first stores "X", and showing it
        // again stores an empty text.
        return std::optional(TVAppsGrid::withAppShown(hidden.value_or(QString()), name, shown));
    });
    if (!AppLog::written(stored, TVAppsGrid::hiddenAppsKey))
        return;   // the grid goes on showing what is stored
    // Emitted only after the write, because showApps reads the stored text back to build its rows.
    emit appsChanged();
}

void TVRemoteView::close()
{
    if (dismiss)
        dismiss();
}

void TVRemoteView::setEditingApps(bool on)
{
    if (assign(m_editingApps, on))
        emit editingAppsChanged();
}

std::optional<TVDevice> TVRemoteView::selectedTV() const
{
    if (!m_client || !m_client->selectedID())
        return std::nullopt;
    // The selected id may match none of the paired TVs; the result is then empty, the title falls
    // back to its default and no applications are offered.
    for (const TVDevice &tv : m_client->tvs())
        if (tv.id == *m_client->selectedID())
            return tv;
    return std::nullopt;
}

QString TVRemoteView::title() const
{
    const auto tv = selectedTV();
    return tv ? tv->name : defaultTitle;
}

QString TVRemoteView::hiddenApps()
{
    return Defaults::standard().string(TVAppsGrid::hiddenAppsKey).value_or(QString());
}

std::vector<TVApp> TVRemoteView::apps() const
{
    const auto tv = selectedTV();
    return TVAppsGrid::appsFor(tv ? std::optional(tv->brand) : std::nullopt);
}

std::vector<TVApp> TVRemoteView::visibleApps() const
{
    const auto tv = selectedTV();
    return TVAppsGrid::visibleApps(tv ? std::optional(tv->brand) : std::nullopt, hiddenApps());
}

// ---- what the layout binds to -----------------------------------------------------------------

QVariantMap TVRemoteView::keysModel() const
{
    // The map is keyed by raw key name, so the layout looks each face up by name and the order of
    // commandKeys is lost here.
    QVariantMap faces;
    for (const Key &k : commandKeys())
        faces.insert(toRaw(k.key), faceModel(k));
    return faces;
}

QVariantMap TVRemoteView::digitsKeyModel() const
{
    QVariantMap face = faceModel(digitsToggle());
    // The toggle opens the digit pad and sends no command. Left in, this entry would carry the
    // name of OK, and handing it to pressKey would press OK.
    face.remove(u"key"_qs);
    return face;
}

void TVRemoteView::showApps()
{
    // The grid and the editor are built from the same TV and stored text. With applications A, B
    // and C and "B" stored, the grid shows A and C, while the editor lists all three with B
    // switched off.
    tileRoles().fill(*m_tiles, visibleApps());
    const QSet<QString> hidden = TVAppsGrid::hiddenAppNames(hiddenApps());
    std::vector<EditorRow> rows;
    for (const TVApp &app : apps())
        rows.push_back({app, !hidden.contains(app.name)});
    editorRoles().fill(*m_editorRows, rows);
}

QAbstractListModel *TVRemoteView::tileModel() const
{
    return m_tiles;
}

QAbstractListModel *TVRemoteView::editorRowModel() const
{
    return m_editorRows;
}
