/*
 * Picks the driver class that matches a TV's brand and tells which brand counts as having a
 * pointer.
 */
#include "Kelvor/tv/TVDrivers.h"

#include "Kelvor/tv/AndroidTVDriver.h"
#include "Kelvor/tv/LGDriver.h"
#include "Kelvor/tv/SamsungDriver.h"

std::shared_ptr<TVDriver> makeTVDriver(const TVDevice &tv)
{
    switch (tv.brand) {
    case TVBrand::lg:
        return std::make_shared<LGDriver>(tv);
    case TVBrand::samsung:
        return std::make_shared<SamsungDriver>(tv);
    case TVBrand::androidTV:
        return AndroidTVDriver::create(tv);
    }
    // Reached only when the brand matches no case above.
    return nullptr;
}

bool brandHasPointer(TVBrand brand)
{
    return brand == TVBrand::lg;
}
