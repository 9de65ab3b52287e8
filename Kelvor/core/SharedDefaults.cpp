/*
 * Chooses the defaults on first use and keeps that choice.
 */
#include "Kelvor/core/SharedDefaults.h"

#include "platform/Defaults.h"

const Defaults &sharedDefaults()
{
    static const Defaults defaults = Defaults::suite(appGroupID).value_or(Defaults::standard());
    return defaults;
}
