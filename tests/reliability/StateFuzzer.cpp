#include "StateCheck.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// libFuzzer entry points: every input is handed to setStateInformation as a host's saved chunk.
// One processor serves every input, as one plug-in instance receives one project after another;
// each restore replaces the whole parameter state, so earlier inputs leave nothing behind that a
// later one depends on. An input that leaves a parameter non-finite or out of its range aborts.

static RoadflareProcessor* processor = nullptr;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's parameter state expects a JUCE message thread: this one is it. Both live
    // until the process exits; libFuzzer leaves through exit(), where JUCE's shutdown would run
    // after its own static objects are gone.
    juce::initialiseJuce_GUI();
    processor = new RoadflareProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    processor->setStateInformation (data, static_cast<int> (size));

    const auto fault = findParameterOutOfRange (*processor);
    if (! fault.empty())
    {
        std::fprintf (stderr, "restored parameter out of range: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
