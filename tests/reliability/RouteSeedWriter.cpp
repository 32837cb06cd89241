#include "plugin/PluginProcessor.h"
#include "plugin/UserRoutes.h"

#include <juce_events/juce_events.h>

#include <cstdio>

// Writes user route files as the editor's SAVE writes them into a folder, as seeds for the route
// fuzzer: one per factory route.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    RoadflareProcessor processor;
    for (int route = 0; route < processor.getNumPrograms(); ++route)
    {
        processor.applyPreset (route);
        if (UserRoutes::save (processor.parameters.copyState(), folder, juce::Time::getCurrentTime()) == juce::File())
        {
            std::fprintf (stderr, "cannot write into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
