#include "Kelvor/input/StatusViews.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/input/DeviceMenu.h"
#include "platform/KeyedRows.h"

#include <QFontMetricsF>

namespace {

// Every change of the connection object that a status view shows notifies the view's model.
template <typename Model>
void follow(RemoteClient &client, Model *model)
{
    for (auto signal : {&RemoteClient::stateChanged, &RemoteClient::tvStateChanged,
                        &RemoteClient::macHasAccessibilityChanged, &RemoteClient::computersChanged,
                        &RemoteClient::tvsChanged, &RemoteClient::selectedIDChanged, &RemoteClient::linkInfosChanged,
                        &RemoteClient::nearbyChanged, &RemoteClient::screenStateChanged})
        QObject::connect(&client, signal, model, &Model::changed);
}

StatusSnapshot snapshotOf(const QPointer<RemoteClient> &client)
{
    return client ? StatusSnapshot::of(*client) : StatusSnapshot{};
}

// A row is kept while its device, its kind of link, or its fixed text is: the menu's texts change
// with what they tell (a device seen, a latency measured) while the row stays.
QString menuKey(const MenuRow &row)
{
    switch (row.kind) {
    case MenuRow::Kind::device: return toRaw(row.kind) + u':' + row.id;
    case MenuRow::Kind::link: return toRaw(row.kind) + u':' + row.symbol;
    default: return toRaw(row.kind) + u':' + row.text;
    }
}

const RowRoles<MenuRow> &menuRoles()
{
    static const RowRoles<MenuRow> roles{
        {"key", menuKey},
        {"kind", [](const MenuRow &row) { return toRaw(row.kind); }},
        {"text", &MenuRow::text},
        {"symbol", &MenuRow::symbol},
        {"deviceID", &MenuRow::id},
    };
    return roles;
}

// A name cut with "…" to two lines of a text of that font and width (as it is before the view
// has said how wide its text is).
Status::NameFit twoLines(const QFont &font, qreal width)
{
    return [font, width](const QString &name) {
        return width > 0 ? QFontMetricsF(font).elidedText(name, Qt::ElideRight, 2 * width) : name;
    };
}

} // namespace

// ---- device menu ------------------------------------------------------------------------------

DeviceMenuModel::DeviceMenuModel(RemoteClient &client, ShowPairingKey showPairing, QObject *parent)
    : QObject(parent), m_client(&client), m_showPairing(std::move(showPairing)),
      m_sectioned(menuRoles().makeModel(this)), m_compact(menuRoles().makeModel(this))
{
    connect(this, &DeviceMenuModel::changed, this, &DeviceMenuModel::showRows);
    follow(client, this);
}

void DeviceMenuModel::want()
{
    if (m_wanted)
        return;
    m_wanted = true;
    showRows();
}

void DeviceMenuModel::showRows()
{
    if (!m_wanted)
        return;
    if (!m_client) {
        menuRoles().fill(*m_sectioned, std::vector<MenuRow>{});
        menuRoles().fill(*m_compact, std::vector<MenuRow>{});
        return;
    }
    menuRoles().fill(*m_sectioned, DeviceMenu::sectioned(m_client->targets(), m_client->selectedID(),
                                                         m_client->nearby(), m_client->linkInfos()));
    menuRoles().fill(*m_compact, DeviceMenu::compact(m_client->targets(), m_client->selectedID(), m_client->nearby()));
}

QAbstractListModel *DeviceMenuModel::sectionedModel()
{
    want();
    return m_sectioned;
}

QAbstractListModel *DeviceMenuModel::compactModel()
{
    want();
    return m_compact;
}

void DeviceMenuModel::choose(const QString &id)
{
    if (m_client)
        m_client->select(id);
}

void DeviceMenuModel::addDevice()
{
    m_showPairing();
}

// ---- status pill ------------------------------------------------------------------------------

StatusPill::StatusPill(RemoteClient &client, QObject *parent) : QObject(parent), m_client(&client)
{
    follow(client, this);
}

StatusSnapshot StatusPill::snapshot() const
{
    return snapshotOf(m_client);
}

QString StatusPill::tint() const { return toRaw(Status::tint(snapshot())); }
QString StatusPill::symbol() const { return Status::deviceSymbol(snapshot()); }
QString StatusPill::title() const { return Status::pillTitle(snapshot()); }
QString StatusPill::linkSymbol() const { return Status::pillLinkSymbol(snapshot()).value_or(QString()); }
QString StatusPill::latency() const { return Status::pillLatency(snapshot()).value_or(QString()); }

// ---- connecting view --------------------------------------------------------------------------

ConnectingView::ConnectingView(RemoteClient &client, ShowPairingKey showPairing, QObject *parent)
    : QObject(parent), m_client(&client), m_showPairing(std::move(showPairing))
{
    submitToDriver = [self = QPointer<ConnectingView>(this)](const QString &code) {
        // Only a TV that asks for a code takes it; any other drops it.
        if (self && self->m_client)
            self->m_client->submitTVCode(code);
    };
    follow(client, this);
    // The code lives as long as the view is on screen, and the view goes once connected.
    connect(&client, &RemoteClient::stateChanged, this, [this] {
        if (snapshot().connected())
            setCode({});
    });
}

StatusSnapshot ConnectingView::snapshot() const
{
    return snapshotOf(m_client);
}

QString ConnectingView::tint() const { return toRaw(Status::tint(snapshot())); }
QString ConnectingView::symbol() const { return Status::connectingSymbol(snapshot()); }
QString ConnectingView::title() const
{
    return Status::connectingTitle(snapshot(), twoLines(m_titleFont, m_titleWidth));
}

QString ConnectingView::subtitle() const
{
    return Status::connectingSubtitle(snapshot(), twoLines(m_subtitleFont, m_subtitleWidth));
}
QString ConnectingView::actionRow() const { return Status::toRaw(Status::actionRow(snapshot())); }
bool ConnectingView::showsMenu() const { return Status::deviceMenuLabel(snapshot()).has_value(); }

QString ConnectingView::menuLabel() const
{
    const auto label = Status::deviceMenuLabel(snapshot());
    return label ? label->text : Status::scanButton().text;
}

QString ConnectingView::menuSymbol() const
{
    const auto label = Status::deviceMenuLabel(snapshot());
    return label ? label->symbol : Status::scanButton().symbol;
}

void ConnectingView::setCode(const QString &code)
{
    if (assign(m_code, code))
        emit codeChanged();
}

bool ConnectingView::codeComplete() const
{
    return Status::codeComplete(m_code);
}

void ConnectingView::submitCode()
{
    if (!codeComplete())
        return;
    // The driver trims, upper-cases and checks it; its verdict comes back as the TV's state.
    if (submitToDriver)
        submitToDriver(m_code);
    setCode({});
}

void ConnectingView::retryTV()
{
    if (m_client) {
        m_client->disconnectTV();
        m_client->connectTV();
    }
}

void ConnectingView::scan()
{
    m_showPairing();
}

// ---- screen status ----------------------------------------------------------------------------

ScreenStatus::ScreenStatus(RemoteClient &client, QObject *parent) : QObject(parent), m_client(&client)
{
    follow(client, this);
}

StatusSnapshot ScreenStatus::snapshot() const
{
    return snapshotOf(m_client);
}

QString ScreenStatus::overlay() const { return Status::toRaw(Status::screenOverlay(snapshot())); }
QString ScreenStatus::failure() const { return Status::screenFailure(snapshot()).value_or(QString()); }

void ScreenStatus::retry()
{
    // A failed stream is not retried by itself: the user's retry starts it again if it may run.
    if (m_client) {
        m_client->stopScreen();
        m_client->updateScreen();
    }
}

void ScreenStatus::backToTrackpad()
{
    if (m_client)
        m_client->toggleScreen();
}
