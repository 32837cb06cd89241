#include "ReferenceRender.h"

#include "plugin/FactoryRoutes.h"

#include <juce_events/juce_events.h>

#include <cstdio>

// Writes the reference render of every factory route into one file of little-endian 32-bit
// floats: route after route, the kept frames of each interleaved left, right. Run it only when
// the engine is meant to sound different; the reference test then checks against the new file.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <file>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryOutputStream data;
    for (int route = 0; route < kNumFactoryRoutes; ++route)
        for (const float sample : ReferenceRender::renderRoute (route))
            data.writeFloat (sample);

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! file.replaceWithData (data.getData(), data.getDataSize()))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
