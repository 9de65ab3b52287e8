#pragma once

// A TV seen on the local network (by discovery, or at an address the user typed), before it is paired.

#include "Kelvor/core/TVModel.h"

#include <QHashFunctions>
#include <QString>

struct FoundTV {
    QString name;   // the announced service name
    TVBrand brand = TVBrand::lg;
    QString host;   // IPv4 address as dotted text, no interface suffix

    // Brand, "@", host: one TV per brand and address.
    QString id() const { return toRaw(brand) + u'@' + host; }

    friend bool operator==(const FoundTV &, const FoundTV &) = default;
};

inline size_t qHash(const FoundTV &tv, size_t seed = 0) noexcept
{
    return qHashMulti(seed, tv.name, toRaw(tv.brand), tv.host);
}
