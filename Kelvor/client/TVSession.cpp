#include "Kelvor/client/TVSession.h"

#include "Kelvor/client/LinkRanking.h"
#include "Kelvor/core/Names.h"
#include "Kelvor/core/TVDriver.h"
#include "Kelvor/tv/TVDiscovery.h"

using namespace Qt::StringLiterals;

namespace {

// The app in front as its log line shows it. The TV names it as often as it likes, and the log
// escapes some characters at six bytes each: the head, cut between two letters, tells apps apart.
QString loggedApp(const QString &app)
{
    constexpr qsizetype shown = 64;
    const qsizetype cut = Names::graphemeCut(app, shown);
    return cut == app.size() ? app : app.left(cut) + u"…"_s;
}

} // namespace

QString textForm(const TVState &state)
{
    return std::visit(
        [](const auto &value) -> QString {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, TVStates::Failed>)
                return u"failed("_s + quotedText(value.text) + u")"_s;
            else if constexpr (std::is_same_v<Case, TVStates::Connecting>)
                return u"connecting"_s;
            else if constexpr (std::is_same_v<Case, TVStates::WaitingForApproval>)
                return u"waitingForApproval"_s;
            else if constexpr (std::is_same_v<Case, TVStates::NeedsCode>)
                return u"needsCode"_s;
            else
                return u"connected"_s;
        },
        state);
}

TVSession::TVSession(ClientContext context)
    : m_context(std::move(context))
    , m_discovery(std::make_unique<TVDiscovery>())
{
}

TVSession::~TVSession() = default;

void TVSession::startDiscovery()
{
    if (browses)
        m_discovery->start();
}

void TVSession::stopDiscovery()
{
    m_discovery->stop();
}

void TVSession::connect(const TVDevice &tv)
{
    if (m_driver)
        return;
    std::shared_ptr<TVDriver> driver = makeDriver(tv);
    if (!driver)
        return;
    m_translator = TVTranslator{};   // its accumulators start from zero with each driver
    m_translator.hasPointer = brandHasPointer(tv.brand);
    adopt(driver, tv.name);
    setCursorReady(false);
    if (auto *pointer = dynamic_cast<TVPointerDriver *>(driver.get())) {
        pointer->onCursorChange = [self = weak_from_this()](bool ready) {
            if (auto session = self.lock())
                session->setCursorReady(ready);
        };
        pointer->onForegroundApp = [self = weak_from_this()](const QString &app) {
            if (auto session = self.lock())
                session->foregroundApp(app);
        };
    }
    m_lastAttempt = m_context.now();
    setState(TVStates::Connecting{});
    driver->connect();
}

void TVSession::disconnect()
{
    if (m_driver)
        m_driver->disconnect();
    m_driver.reset();
    setState(std::nullopt);
}

void TVSession::send(const RemoteMessage &message, std::optional<TVBrand> selected)
{
    if (!m_driver)
        return;
    bool pointer = false;
    if (selected == TVBrand::lg) {
        pointer = true;
    } else if (auto *driver = dynamic_cast<TVPointerDriver *>(m_driver.get()); driver && driver->cursorReady()) {
        pointer = !isArrowApp(m_app);
    }
    m_translator.hasPointer = pointer;
    // The driver may be released by what a command sets off; the commands still go to this one.
    const std::shared_ptr<TVDriver> driver = m_driver;
    for (const TVCommand &command : m_translator.translate(message))
        driver->send(command);
}

// Both hold the driver for the call: what it reports on the way may release it here.
void TVSession::sendCommand(const TVCommand &command)
{
    if (const std::shared_ptr<TVDriver> driver = m_driver)
        driver->send(command);
}

void TVSession::submitCode(const QString &code)
{
    if (const std::shared_ptr<TVDriver> driver = m_driver)
        driver->submitCode(code);
}

void TVSession::useDriver(std::shared_ptr<TVDriver> driver)
{
    m_translator = TVTranslator{};
    if (driver)
        adopt(std::move(driver), u"TV"_s);
    else
        m_driver.reset();
    m_state.reset();
    if (onStateChanged)
        onStateChanged();
}

void TVSession::adopt(std::shared_ptr<TVDriver> driver, const QString &name)
{
    // Holds the driver weakly: a report of a driver released since is ignored.
    driver->onState = [self = weak_from_this(), weak = std::weak_ptr(driver), name](const TVState &state) {
        auto session = self.lock();
        auto reporter = weak.lock();
        if (!session || !reporter || reporter != session->m_driver)
            return;
        session->m_context.log(u"TV "_s + name + u": "_s + textForm(state));
        session->setState(state);
    };
    m_driver = std::move(driver);
}

void TVSession::setState(const std::optional<TVState> &state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (onStateChanged)
        onStateChanged();
}

void TVSession::setCursorReady(bool ready)
{
    assign(m_cursorReady, ready, onCursorReadyChanged);
}

void TVSession::foregroundApp(const QString &app)
{
    if (app == m_app)
        return;
    m_app = app;
    m_context.log(u"TV app: "_s + loggedApp(app) + (isArrowApp(app) ? u" (săgeți)"_s : QString()));
    if (onAppChanged)
        onAppChanged();
}

bool TVSession::retryDue() const
{
    return LinkRanking::tvRetryDue(m_state, m_context.now(), m_lastAttempt);
}
