#pragma once

// Helpers for the tests of the shared stores.

#include "Kelvor/core/AppLog.h"
#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVModel.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>

namespace test {

// An id no other test uses, for items in the one keyring that parallel tests share.
inline QString uniqueId(const QString &prefix)
{
    return prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Every line of this process's log files written so far.
inline QStringList logLines()
{
    AppLog::runOnQueue([] {});
    QStringList lines;
    QDirIterator files(AppLog::directory(), {u"*.log"_qs}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    return lines;
}

// The log lines that carry the text.
inline QStringList logLinesWith(const QString &text)
{
    return logLines().filter(text);
}

inline Computer mac(const QString &id, const QString &name = u"Mac"_qs)
{
    return Computer{id, name, HostPlatform::mac, {}, {}};
}

inline Computer windowsPC(const QString &id, const QString &name = u"PC"_qs)
{
    return Computer{id, name, HostPlatform::windows, {}, {}};
}

inline TVDevice tv(const QString &id, const QString &name = u"TV"_qs)
{
    return TVDevice{id, name, TVBrand::lg, u"10.0.0.20"_qs};
}

// Stores these devices and selects that id (none: nothing selected).
inline void storeDevices(const std::vector<Computer> &computers, const std::vector<TVDevice> &tvs,
                         const std::optional<QString> &selected)
{
    savePairedComputers(computers);
    savePairedTVs(tvs);
    if (selected)
        sharedDefaults().setString(selectedComputerIDKey, *selected);
    else
        sharedDefaults().remove(selectedComputerIDKey);
}

template <typename Device>
std::optional<QString> idOf(const std::optional<Device> &device)
{
    return device ? std::optional<QString>(device->id) : std::nullopt;
}

} // namespace test
