/*
 * Backs the settings sheet: it turns the client's state into three row models, picks the gesture
 * guide with its footer, and drives the diagnostic log's export, sharing and clearing. The
 * constructor connects the client's signals to showDevices, showGuide and showLinks, then calls
 * each once so the models start filled; later refills come from the signals. The log half turns on
 * m_logPath and m_exports: appear starts a background export, and shareLog and copyLogPath do
 * nothing until its path has arrived. The client and the settings are held by weak pointers and
 * are not owned.
 */
#include "Kelvor/app/SettingsView.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/input/DeviceMenu.h"
#include "platform/FileManager.h"
#include "platform/KeyedRows.h"
#include "platform/Pasteboard.h"

#include <QCoreApplication>

namespace {

using Device = GuideKind::Device;

// One row of the device list.
struct DeviceRow {
    QString id;
    QString name;
    QString symbol;
    // True while the client's nearby collection contains this id; refreshed by nearbyChanged.
    bool nearby = false;
    bool selected = false;
};

const RowRoles<DeviceRow> &deviceRoles()
{
    // Built on first use and shared by every SettingsView; the rows themselves live in the model
    // each view makes from it.
    static const RowRoles<DeviceRow> roles{
        {"deviceID", &DeviceRow::id},
        {"name", &DeviceRow::name},
        {"symbol", &DeviceRow::symbol},
        {"nearby", &DeviceRow::nearby},
        {"selected", &DeviceRow::selected},
    };
    return roles;
}

// A guide's titles differ from one another.
const RowRoles<GestureRow> &gestureRoles()
{
    static const RowRoles<GestureRow> roles{
        {"title", &GestureRow::title},
        {"symbol", &GestureRow::symbol},
        {"detail", &GestureRow::detail},
    };
    return roles;
}

const RowRoles<LinkInfo> &linkRoles()
{
    // Title, symbol and latency are computed from the link rather than stored in it. A round trip
    // of 12 reads "12 ms"; a link with no measurement yet gives an empty text.
    static const RowRoles<LinkInfo> roles{
        {"linkID", &LinkInfo::id},
        {"title", [](const LinkInfo &link) { return toRaw(link.kind); }},
        {"symbol", [](const LinkInfo &link) { return DeviceMenu::linkSymbol(link.kind); }},
        {"latency",
         [](const LinkInfo &link) { return link.rttMs ? QString::number(*link.rttMs) + u" ms"_qs : QString(); }},
        {"active", &LinkInfo::isActive},
    };
    return roles;
}

bool pointerGuide(GuideKind kind)
{
    // Computers count as pointer devices whatever cursorReady says. An Android TV gets the arrow
    // guide while cursorReady is false and the pointer guide once it is true, which is why
    // tvCursorReadyChanged refills the guide.
    return kind.device == Device::mac || kind.device == Device::windows ||
           (kind.device == Device::androidTV && kind.cursorReady);
}

} // namespace

// ---- decisions --------------------------------------------------------------------------------

std::vector<GestureRow> SettingsView::gestureGuide(GuideKind kind, bool isTVSelected)
{
    if (!pointerGuide(kind))
        return {{u"hand.draw"_qs, u"Glisează"_qs, u"Mută selecția (săgeți)"_qs},
                {u"hand.tap"_qs, u"Atinge"_qs, u"OK"_qs},
                {u"hand.tap.fill"_qs, u"Atinge cu 2 degete"_qs, u"Înapoi"_qs},
                {u"house"_qs, u"Atinge cu 3 degete"_qs, u"Acasă"_qs}};

    // These three gestures hold for every device with a pointer; the rows added below depend on
    // whether it is a TV or a computer.
    std::vector<GestureRow> rows{{u"hand.tap"_qs, u"Atinge"_qs, u"Click"_qs},
                                {u"hand.point.up.left.and.text"_qs, u"Ține apăsat, apoi mișcă"_qs, u"Trage (drag)"_qs},
                                {u"arrow.up.and.down"_qs, u"Glisează cu 2 degete"_qs, u"Scroll, cu inerție"_qs}};
    // A TV stops here with four rows, the last one about switching between cursor and arrows. A
    // computer gets seven, with the right and middle click, pinch and the multi-finger swipes.
    if (isTVSelected) {
        rows.push_back({u"cursorarrow"_qs, u"Butonul Cursor / Săgeți"_qs,
                        u"Pentru aplicațiile care merg doar cu telecomanda; ținut minte pe aplicație"_qs});
        return rows;
    }
    rows.push_back({u"hand.tap.fill"_qs, u"Atinge cu 2 degete"_qs, u"Click dreapta"_qs});
    rows.push_back({u"circle.grid.2x1"_qs, u"Atinge cu 3 degete"_qs, u"Click din mijloc"_qs});
    rows.push_back({u"arrow.up.left.and.arrow.down.right"_qs, u"Ciupește"_qs, u"Zoom, ca pe trackpad"_qs});
    rows.push_back({u"arrow.left.and.right"_qs, u"Glisează cu 3 sau 4 degete"_qs,
                    kind.device == Device::windows ? u"Ce ai setat la Touchpad (aplicații, desktopuri, volum)"_qs
                                                   : u"Ce ai setat la Trackpad (desktopuri, Mission Control)"_qs});
    return rows;
}

QString SettingsView::gestureFooter(GuideKind kind)
{
    // Every case returns by itself; the empty text after the switch is left for a value that none
    // of them names.
    switch (kind.device) {
    case Device::mac:
        return u"Glisările cu mai multe degete urmează Setări sistem \u203A Trackpad de pe Mac și merg cât timp ții "
               u"degetele pe ecran."_qs;
    case Device::windows:
        return u"Glisările cu mai multe degete urmează Setări \u203A Bluetooth și dispozitive \u203A Touchpad de pe PC și "
               u"merg cât timp ții degetele pe ecran."_qs;
    case Device::tv:
        return u"Pe LG, trackpad-ul mișcă un cursor real."_qs;
    case Device::androidTV:
        return kind.cursorReady ? u"Cursorul vine de la aplicația Kelvor de pe televizor."_qs
                                : u"Pentru cursor, instalează aplicația Kelvor pe televizor și scanează codul ei QR."_qs;
    }
    return {};
}

GuideKind SettingsView::guideKind(const RemoteClient &client)
{
    return client.targetKind();
}

QString SettingsView::versionText(const QVariant &version, const QVariant &build)
{
    // Only a non-empty string is accepted, and a number is not converted: the string "2.1" with
    // the integer 42 as build gives "2.1 (?)".
    const auto text = [](const QVariant &value) {
        return value.typeId() == QMetaType::QString && !value.toString().isEmpty() ? value.toString() : u"?"_qs;
    };
    return text(version) + u" ("_qs + text(build) + u')';
}

QString SettingsView::currentVersionText()
{
    // Computed at the first call and kept for the life of the process, so the application version
    // and the buildNumber property must be set before anything asks for this text.
    static const QString text = [] {
        const QCoreApplication *app = QCoreApplication::instance();
        const QString version = QCoreApplication::applicationVersion();
        return versionText(version.isEmpty() ? QVariant() : QVariant(version),
                           app ? app->property("buildNumber") : QVariant());
    }();
    return text;
}

QString SettingsView::sharedNote()
{
    return u"Jurnalul e selectat în managerul de fișiere; trimite-l de acolo."_qs;
}

QString SettingsView::notSharedNote(const QString &path)
{
    return u"Niciun manager de fișiere n-a răspuns. Jurnalul e aici: "_qs + path;
}

QString SettingsView::copiedNote(const QString &path)
{
    return u"Am copiat calea jurnalului: "_qs + path;
}

// ---- the sheet --------------------------------------------------------------------------------

SettingsView::SettingsView(RemoteClient &client, Settings &settings, QObject *parent)
    : QObject(parent), m_client(&client), m_settings(&settings), m_deviceRows(deviceRoles().makeModel(this)),
      m_gestureRows(gestureRoles().makeModel(this)), m_linkRows(linkRoles().makeModel(this))
{
    // Both hooks start with the platform's own functions and may be replaced after construction.
    // They are looked up at each use, and an emptied one turns its action into a no-op.
    showItems = [](const QStringList &paths, std::function<void(bool)> completion) {
        FileManager::showItems(paths, std::move(completion));
    };
    copyText = [](const QString &text) { return Pasteboard::setText(text); };

    // The two signal lists overlap but are not the same: nearbyChanged touches only the devices
    // and tvCursorReadyChanged only the guide, so a device being announced does not rebuild the
    // guide.
    for (auto signal : {&RemoteClient::computersChanged, &RemoteClient::tvsChanged, &RemoteClient::selectedIDChanged,
                        &RemoteClient::nearbyChanged})
        connect(&client, signal, this, &SettingsView::showDevices);
    for (auto signal : {&RemoteClient::computersChanged, &RemoteClient::tvsChanged, &RemoteClient::selectedIDChanged,
                        &RemoteClient::tvCursorReadyChanged})
        connect(&client, signal, this, &SettingsView::showGuide);
    connect(&client, &RemoteClient::linkInfosChanged, this, &SettingsView::showLinks);
    showDevices();
    showGuide();
    showLinks();
}

void SettingsView::appear()
{
    // The export holds every line logged up to this moment.
    const quint64 round = ++m_exports;
    // Set before the export starts, so the sheet stops offering the previous path and shows that a
    // new one is being written.
    setLogPath(std::nullopt, true);
    setShareNote({});
    // The sheet may be gone when the export ends, hence the weak pointer, and a later appear or
    // clearLog may have overtaken it, hence the round. If rounds 1 and 2 are both under way,
    // m_exports is 2 and the path of round 1 is dropped whenever it arrives. The accepted call
    // also ends the exporting state, even when it brings no path.
    AppLog::exportInBackground([self = QPointer<SettingsView>(this), round](std::optional<QString> path) {
        if (self && self->m_exports == round)
            self->setLogPath(path);
    });
}

void SettingsView::select(const QString &id)
{
    // The pointer becomes null once the client is destroyed; the request is then dropped.
    if (m_client)
        m_client->select(id);
}

void SettingsView::forget(const QString &id)
{
    if (m_client)
        m_client->forget(id);
}

void SettingsView::addDevice()
{
    if (showPairing)
        showPairing();
}

void SettingsView::shareLog()
{
    // There is no path before the export has finished, after clearLog, or when the export produced
    // none.
    if (!m_logPath || !showItems)
        return;
    // Copied because m_logPath can change before the completion runs. Comparing the two then tells
    // whether the answer still concerns the log on display.
    const QString path = *m_logPath;
    showItems({path}, [self = QPointer<SettingsView>(this), path](bool shown) {
        if (!self || self->m_logPath != path)
            return;   // the sheet closed, or the log was cleared meanwhile
        self->setShareNote(shown ? sharedNote() : notSharedNote(path));
    });
}

void SettingsView::copyLogPath()
{
    if (!m_logPath || !copyText)
        return;
    // Either way the note ends with the path, so it can still be read from the sheet when the
    // clipboard did not take it.
    if (copyText(*m_logPath))
        setShareNote(copiedNote(*m_logPath));
    else
        setShareNote(notSharedNote(*m_logPath));
}

void SettingsView::clearLog()
{
    // After every line queued before it, and finished before the sheet goes on.
    AppLog::runOnQueue([] { AppLog::clear(); });
    ++m_exports;   // an export still being written is of the log as it was
    // This also resets the exporting flag. The callback of an export overtaken by the counter
    // never reaches setLogPath, so without this the sheet would go on showing an export in
    // progress.
    setLogPath(std::nullopt);
    setShareNote({});
}

void SettingsView::close()
{
    if (dismiss)
        dismiss();
}

void SettingsView::showDevices()
{
    std::vector<DeviceRow> rows;
    // With the client gone no rows are gathered, and the fill below empties the list.
    if (m_client)
        for (const Target &target : m_client->targets())
            rows.push_back({target.id, target.name, target.symbol, m_client->nearby().contains(target.id),
                            target.id == m_client->selectedID()});
    deviceRoles().fill(*m_deviceRows, rows);
}

QAbstractListModel *SettingsView::deviceRowModel() const
{
    return m_deviceRows;
}

QString SettingsView::addDeviceLabel() const
{
    return DeviceMenu::addEntry().text;
}

QString SettingsView::addDeviceSymbol() const
{
    return DeviceMenu::addEntry().symbol;
}

// ---- guide and links ---------------------------------------------------------------------------

std::vector<GestureRow> SettingsView::guide() const
{
    // A destroyed client leaves the guide of a default-made kind; gestureFooter falls back to the
    // same kind, so the list and its footer agree.
    if (!m_client)
        return gestureGuide({}, false);
    return gestureGuide(guideKind(*m_client), m_client->isTVSelected());
}

void SettingsView::showGuide()
{
    // Filled before the signal, so whoever rereads the footer on guideChanged finds the rows
    // already matching it. The footer is not stored: it is worked out from the client at each
    // read.
    gestureRoles().fill(*m_gestureRows, guide());
    emit guideChanged();
}

QAbstractListModel *SettingsView::gestureRowModel() const
{
    return m_gestureRows;
}

QString SettingsView::gestureFooter() const
{
    return gestureFooter(m_client ? guideKind(*m_client) : GuideKind{});
}

void SettingsView::showLinks()
{
    // A missing client is shown as no open links, rather than leaving the last known ones in the
    // list.
    linkRoles().fill(*m_linkRows, m_client ? m_client->linkInfos() : RemoteClient::LinkInfos{});
}

QAbstractListModel *SettingsView::linkRowModel() const
{
    return m_linkRows;
}

// ---- setters ----------------------------------------------------------------------------------

void SettingsView::setLogPath(const std::optional<QString> &path, bool exporting)
{
    // Both assignments must happen. The path is done first on its own, and the flag stands left of
    // the || because a true "changed" there would skip it and leave m_exporting stale. One signal
    // then covers both values.
    const bool changed = assign(m_logPath, path);
    if (assign(m_exporting, exporting) || changed)
        emit logChanged();
}

void SettingsView::setShareNote(const QString &note)
{
    if (assign(m_shareNote, note))
        emit shareNoteChanged();
}
