// Paired TVs and their pairing material as the stores keep them: any JSON reads as the records that
// can be read, which write and read back unchanged; the stored list survives a save of itself.

#include "FuzzTarget.h"

#include "Kelvor/core/PairedComputers.h"
#include "Kelvor/core/TVModel.h"
#include "Kelvor/core/TVStore.h"
#include "platform/Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void checkObject(const QJsonObject &object)
{
    if (const auto device = tvDeviceFromJson(object)) {
        FUZZ_CHECK(tvDeviceFromJson(tvDeviceToJson(*device)) == device);
        FUZZ_CHECK(!device->id.isNull() && !device->name.isNull() && !device->host.isNull());
    }
    if (const auto credentials = tvCredentialsFromJson(object))
        FUZZ_CHECK(tvCredentialsFromJson(tvCredentialsToJson(*credentials)) == credentials);
}

} // namespace

KELVOR_FUZZ_TARGET(TVJson)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject())
        checkObject(document.object());
    else if (document.isArray())
        for (const QJsonValue &value : document.array())
            checkObject(value.toObject());

    // The same bytes as the stored list of paired TVs.
    sharedDefaults().setData(pairedTVsKey, bytes);
    const std::vector<TVDevice> loaded = loadPairedTVs();
    if (!document.isArray())
        FUZZ_CHECK(loaded.empty());
    else
        FUZZ_CHECK(loaded.size() <= size_t(document.array().size()));
    savePairedTVs(loaded);
    // What goes back in its stored bytes (records it cannot read, members it does not know) keeps
    // the list JSON.
    if (document.isArray())
        FUZZ_CHECK(QJsonDocument::fromJson(sharedDefaults().data(pairedTVsKey).value_or(QByteArray())).isArray());
    const std::vector<TVDevice> again = loadPairedTVs();
    // A list that cannot be written leaves the stored bytes as they were, which read the same; the
    // records that cannot be read are written back beside the others and stay skipped.
    FUZZ_CHECK(again == loaded);
}
