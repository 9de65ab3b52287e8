// The TXT record of an announced service, as it comes off the network: whatever the record, every
// value read from it is the rest of a string whose key matches, and no earlier string matches.

#include "FuzzTarget.h"

#include "platform/AvahiConvert.h"
#include "platform/ServiceBrowser.h"

#include <avahi-common/strlst.h>

namespace {

bool keyMatches(const QByteArray &entry, QByteArrayView key)
{
    const qsizetype equals = entry.indexOf('=');
    const QByteArray entryKey = equals < 0 ? entry : entry.first(equals);
    return !entryKey.isEmpty() && entryKey.compare(key, Qt::CaseInsensitive) == 0;
}

void checkKey(const ServiceBrowser::Result &result, QByteArrayView key)
{
    const auto value = result.txtValue(key);
    qsizetype first = -1;
    for (qsizetype i = 0; i < result.txt.size() && first < 0; ++i)
        if (keyMatches(result.txt[i], key))
            first = i;
    if (first < 0) {
        FUZZ_CHECK(!value.has_value());
        return;
    }
    const QByteArray &entry = result.txt[first];
    if (!entry.contains('=')) {
        FUZZ_CHECK(!value.has_value());
        return;
    }
    FUZZ_CHECK(value.has_value() && entry.endsWith(*value) && entry.size() == entry.indexOf('=') + 1 + value->size());
    FUZZ_CHECK(result.txtText(key) == QString::fromUtf8(*value));
}

} // namespace

KELVOR_FUZZ_TARGET(TxtRecord)
{
    AvahiStringList *list = nullptr;
    if (avahi_string_list_parse(data, size, &list) != 0)
        return;
    ServiceBrowser::Result result;
    result.txt = AvahiConvert::txtStrings(list);
    avahi_string_list_free(list);

    FUZZ_CHECK(result.txt.size() <= qsizetype(size));
    for (const QByteArray &entry : result.txt)
        FUZZ_CHECK(entry.size() <= 255);
    for (QByteArrayView key : {"id", "platform", "ID", ""})
        checkKey(result, key);
}
