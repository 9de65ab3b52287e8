#pragma once

// Helpers for the TV drivers' tests and the kelvor-tv program: states as one line of text, and a
// record of what a driver reported.

#include "Kelvor/core/TVDriver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace test {

// "connecting", "waitingForApproval", "needsCode", "connected" or "failed <sentence>".
inline QString stateLine(const TVState &state)
{
    if (const auto *failed = std::get_if<TVStates::Failed>(&state))
        return u"failed "_qs + failed->text;
    if (std::holds_alternative<TVStates::Connecting>(state))
        return u"connecting"_qs;
    if (std::holds_alternative<TVStates::WaitingForApproval>(state))
        return u"waitingForApproval"_qs;
    if (std::holds_alternative<TVStates::NeedsCode>(state))
        return u"needsCode"_qs;
    return u"connected"_qs;
}

inline QString failedLine(TVError error)
{
    return u"failed "_qs + description(error);
}

// Every state a driver reported, in order.
struct StateLog {
    QStringList lines;

    void attach(TVDriver &driver)
    {
        driver.onState = [this](const TVState &state) { lines << stateLine(state); };
    }
    bool connected() const { return lines.contains(u"connected"_qs); }
    bool failed() const { return !lines.filter(QRegularExpression(u"^failed "_qs)).isEmpty(); }
};

inline QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace test
