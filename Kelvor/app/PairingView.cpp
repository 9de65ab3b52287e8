/*
 * Runs the pairing sheet from two sides that end in the same closing action. A scanned code and a
 * pasted link both pass through handleScanned, which sets either an error or the paired name and,
 * on success, closes the sheet after a delay. A TV picked from the list and one found by its
 * address both end in addFoundTV, which closes at once. The client and the search are held weakly,
 * so each use checks that they still exist. Setters signal changes to QML, and the two row lists
 * are refilled when the client or the search reports one.
 */
#include "Kelvor/app/PairingView.h"

#include "Kelvor/client/RemoteClient.h"
#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/Assign.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/Targets.h"
#include "Kelvor/core/TextRules.h"
#include "Kelvor/input/StatusDecisions.h"
#include "platform/Haptics.h"
#include "platform/KeyedRows.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/SystemSettings.h"
#include "platform/UrlIntake.h"

#include <QUrl>

#include <algorithm>

namespace {

const RowRoles<FoundTV> &newTVRoles()
{
    // Built on the first call and shared by all later ones, so making a model and filling it use
    // the same roles.
    static const RowRoles<FoundTV> roles{
        {"tvID", &FoundTV::id},
        {"name", &FoundTV::name},
        {"detail", [](const FoundTV &tv) { return Status::brandTitle(tv.brand) + u" · "_qs + tv.host; }},
    };
    return roles;
}

const RowRoles<NearbyComputer> &nearbyRoles()
{
    static const RowRoles<NearbyComputer> roles{
        {"computerID", &NearbyComputer::id},
        {"name", &NearbyComputer::name},
        {"symbol", [](const NearbyComputer &host) { return computerSymbol(host.platform); }},
    };
    return roles;
}

} // namespace

QString PairingView::notFoundText(const QString &address)
{
    return u"N-am găsit un TV LG, Samsung sau Android TV la "_qs + address + u". E pornit și în aceeași rețea?"_qs;
}

PairingView::PairingView(RemoteClient &client, TVSearch *tvSearch, QObject *parent)
    : QObject(parent), m_client(&client), m_tvSearch(tvSearch), m_newTVRows(newTVRoles().makeModel(this)),
      m_nearbyRows(nearbyRoles().makeModel(this))
{
    // Defaults that the owner may replace after construction; the calls check for an empty
    // function.
    pasteboardText = [] { return Pasteboard::text(); };
    openSystemSettings = [] { SystemSettings::openCameraSettings(); };
    haptic = [](const HapticRequest &request) { Haptics::shared().play(request); };

    // A TV leaves the list once it is paired, so a change of the client's TVs refilters the found
    // ones as much as a new find does.
    connect(&client, &RemoteClient::tvsChanged, this, &PairingView::refreshNewTVs);
    connect(&client, &RemoteClient::unpairedNearbyChanged, this, &PairingView::showNearby);
    if (tvSearch)
        connect(tvSearch, &TVSearch::foundChanged, this, &PairingView::refreshNewTVs);
    // The signals tell only of later changes, so what is already known is read here.
    refreshNewTVs();
    showNearby();
}

PairingView::~PairingView() = default;

// ---- the computer half ------------------------------------------------------------------------

void PairingView::handleScanned(const QString &text)
{
    if (m_paired)
        return;   // once paired, every further code is ignored
    const QUrl url(text, QUrl::StrictMode);
    // Two different failures follow: no result means the text is not one of our links, while a
    // result that is not kept means the link was understood but the pairing was not stored.
    const auto opened = url.isValid() && m_client ? m_client->openLink(url) : std::nullopt;
    if (!opened) {
        setError(foreignCodeText);
        AppLog::log(u"cod QR străin scanat"_qs);
        return;
    }
    if (!opened->kept) {
        // Nothing is paired: the sheet stays open, and the code may be tried again.
        setError(pairingNotKeptSentence);
        if (haptic)
            haptic(HapticRequest::notify(HapticRequest::Notification::error));
        return;
    }
    // Clears the message of an earlier failed try before success is shown.
    setError(std::nullopt);
    if (haptic)
        haptic(HapticRequest::notify(HapticRequest::Notification::success));
    setPaired(opened->name);
    // The user may close the sheet during the delay, so the callback holds it weakly and does
    // nothing once it is gone.
    MainQueue::after(closeDelay, [self = QPointer<PairingView>(this)] {
        if (self)
            self->closeSheet();
    });
}

void PairingView::pasteLink()
{
    const auto text = pasteboardText ? pasteboardText() : std::nullopt;
    // A clipboard far longer than any link holds something else.
    if (!text || text->size() > UrlIntake::maxUrlBytes) {
        setError(noLinkText);
        return;
    }
    // Copied text often carries a space or line break at its ends, which strict parsing could
    // refuse.
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) {
        setError(noLinkText);
        return;
    }
    // handleScanned parses strictly again, so the link is passed on in its encoded form.
    handleScanned(url.toString(QUrl::FullyEncoded));
}

void PairingView::markCameraDenied()
{
    if (m_cameraDenied)
        return;
    m_cameraDenied = true;
    emit cameraDeniedChanged();
    // showsScanner depends on this flag too but has a signal of its own.
    emit scannerChanged();
}

void PairingView::openSettings()
{
    if (openSystemSettings)
        openSystemSettings();
}

QString PairingView::confirmLabel() const
{
    return m_paired ? u"Gata"_qs : u"Închide"_qs;
}

void PairingView::close()
{
    closeSheet();
}

void PairingView::closeSheet()
{
    if (dismiss)
        dismiss();
}

// ---- the TV half ------------------------------------------------------------------------------

void PairingView::refreshNewTVs()
{
    std::vector<FoundTV> fresh;
    if (m_tvSearch) {
        const auto paired = m_client ? m_client->tvs() : RemoteClient::TVDevices{};
        for (const FoundTV &tv : m_tvSearch->found()) {
            // Brand and host together decide, not the name: a paired TV that was renamed stays
            // hidden, while another brand at the same host is still listed.
            const bool known = std::any_of(paired.begin(), paired.end(), [&](const TVDevice &device) {
                return device.brand == tv.brand && device.host == tv.host;
            });
            if (!known)
                fresh.push_back(tv);
        }
    }
    // An unchanged list leaves the row model alone.
    if (fresh == m_newTVs)
        return;
    m_newTVs = std::move(fresh);
    newTVRoles().fill(*m_newTVRows, m_newTVs);
}

void PairingView::showNearby()
{
    nearbyRoles().fill(*m_nearbyRows, m_client ? m_client->unpairedNearby() : RemoteClient::NearbyComputers{});
}

QAbstractListModel *PairingView::newTVRowModel() const
{
    return m_newTVRows;
}

QAbstractListModel *PairingView::nearbyRowModel() const
{
    return m_nearbyRows;
}

void PairingView::addFoundTV(int index)
{
    // The index comes from QML and may be older than the list. The negative check comes first, as
    // the cast would turn -1 into a huge number.
    if (index < 0 || std::size_t(index) >= m_newTVs.size())
        return;
    addFoundTV(m_newTVs[std::size_t(index)]);
}

void PairingView::addFoundTV(const FoundTV &tv)
{
    if (m_client)
        m_client->addTV(tv);
    closeSheet();
}

void PairingView::setTVAddress(const QString &address)
{
    if (m_tvAddress == address)
        return;
    // canIdentify is derived, so it is compared before and after: going from empty to "1" signals
    // a change, from "1" to "12" does not.
    const bool could = canIdentify();
    m_tvAddress = address;
    emit tvAddressChanged();
    if (canIdentify() != could)
        emit canIdentifyChanged();
}

QString PairingView::identifyLabel() const
{
    return m_identifying ? u"Caut…"_qs : u"Adaugă"_qs;
}

bool PairingView::canIdentify() const
{
    // An address of blanks alone counts as empty, and a running search blocks a second one.
    return !m_identifying && !TextRules::trimmedBlanks(m_tvAddress).isEmpty();
}

void PairingView::identifyTV()
{
    if (!canIdentify())
        return;
    // Copied now, so typing during the search changes neither the address added nor the one named
    // in the error.
    const QString address = TextRules::trimmedBlanks(m_tvAddress);
    setIdentifying(true);
    setTVError(std::nullopt);
    // A sheet closed before the answer adds nothing: the answer finds no sheet to act for.
    const QPointer<PairingView> self(this);
    const auto answer = [self, address](std::optional<TVBrand> brand) {
        if (!self)
            return;
        // Ends the busy state for either outcome, so the button works again after a failure.
        self->setIdentifying(false);
        if (!brand) {
            self->setTVError(notFoundText(address));
            return;
        }
        self->addFoundTV(FoundTV{Status::brandTitle(*brand) + u" ("_qs + address + u')', *brand, address});
    };
    // With no search the empty answer is queued, so the not-found error comes after this call has
    // returned, through the same path as a real answer.
    if (m_tvSearch)
        m_tvSearch->detectTVBrand(address, answer);
    else
        MainQueue::after(0, [answer] { answer(std::nullopt); });
}

// ---- setters ----------------------------------------------------------------------------------

void PairingView::setError(const std::optional<QString> &text)
{
    if (assign(m_error, text))
        emit errorChanged();
}

void PairingView::setPaired(const QString &name)
{
    // Two signals, because the sentence and button label follow pairedChanged while the scanner's
    // visibility follows scannerChanged.
    m_paired = name;
    emit pairedChanged();
    emit scannerChanged();
}

void PairingView::setIdentifying(bool on)
{
    if (m_identifying == on)
        return;
    // Read before the flag changes: with an address typed, starting a search turns canIdentify off
    // and ending it turns it back on.
    const bool could = canIdentify();
    m_identifying = on;
    emit identifyingChanged();
    if (canIdentify() != could)
        emit canIdentifyChanged();
}

void PairingView::setTVError(const std::optional<QString> &text)
{
    if (assign(m_tvError, text))
        emit tvErrorChanged();
}

QString PairingView::pairedSentence() const
{
    return m_paired ? u"Asociat cu "_qs + Names::isolated(*m_paired) : QString();
}
