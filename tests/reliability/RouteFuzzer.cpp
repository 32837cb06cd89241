#include "plugin/UserRoutes.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer entry points: every input is read as the text of a user route file. A reading that
// succeeds must hold all 39 routed values, each finite; anything else aborts.

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Lives until the process exits; libFuzzer leaves through exit().
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto reading = UserRoutes::parse (data, size);
    if (! reading.ok())
        return 0;

    if (reading.values.size() != rfStockValues().size())
    {
        std::fprintf (stderr, "route read with %zu values\n", reading.values.size());
        std::abort();
    }

    for (const auto& [id, value] : reading.values)
        if (! std::isfinite (value))
        {
            std::fprintf (stderr, "route value of %s is not finite\n", id.c_str());
            std::abort();
        }

    return 0;
}
