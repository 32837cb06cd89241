/*
 * Writes seed files for the fuzzers using the processor's own state writer and UserRoutes::save.
 * main picks state or route mode from argv, creates the folder under the working directory, then
 * runs one writer. Each state seed comes from its own fresh processor, so no settings carry over
 * from one seed to the next. The exit code is 2 for bad usage and 1 when the folder cannot be made
 * or a route file cannot be saved.
 */
#include "plugin/PluginProcessor.h"
#include "plugin/UserRoutes.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <random>

// Writes seeds for the fuzzers into a folder, made by the plug-in's own writers:
//   state  saved-state chunks from getStateInformation: a fresh instance, every factory route, a
//          user route with edited values, and values scattered over every parameter's range;
//   route  user route files as the editor's SAVE writes them, one per factory route.
namespace
{
int writeStateSeeds (const juce::File& folder)
{
    auto write = [&folder] (RoadflareProcessor& processor, const juce::String& name)
    {
        juce::MemoryBlock chunk;
        processor.getStateInformation (chunk);
        folder.getChildFile (name + ".chunk").replaceWithData (chunk.getData(), chunk.getSize());
    };

    {
        RoadflareProcessor processor;
        write (processor, "seed-fresh");
    }

    for (int route = 0; route < 12; ++route)
    {
        RoadflareProcessor processor;
        processor.applyPreset (route);
        // Zero-padded names such as "seed-route-03" make the files sort in route order.
        write (processor, "seed-route-" + juce::String (route).paddedLeft ('0', 2));
    }

    std::mt19937 random (7u);
    std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
    for (int variant = 0; variant < 3; ++variant)
    {
        RoadflareProcessor processor;
        // The three variants start from routes 0, 4 and 8.
        processor.applyPreset (variant * 4);
        for (auto* id : RoadflareProcessor::kParameterIds)
        {
            auto* parameter = processor.parameters.getParameter (id);
            // Variant 0 sets every parameter to 0 and variant 1 sets every parameter to 1. Variant
            // 2 draws the values from the engine seeded with 7, so the seeds are the same on every
            // run.
            const float value = variant == 0 ? 0.0f : variant == 1 ? 1.0f : anyValue (random);
            parameter->setValueNotifyingHost (value);
        }
        if (variant == 2)
            processor.userRoute = juce::String::fromUTF8 ("Late Night \xc3\xa9t\xc3\xa9");
        write (processor, "seed-values-" + juce::String (variant));
    }

    return 0;
}

int writeRouteSeeds (const juce::File& folder)
{
    RoadflareProcessor processor;
    for (int route = 0; route < processor.getNumPrograms(); ++route)
    {
        processor.applyPreset (route);
        // A default File is the failure result, and the first failure stops the run. One file is
        // saved per route, stamped with the current time.
        if (UserRoutes::save (processor.parameters.copyState(), folder, juce::Time::getCurrentTime()) == juce::File())
            return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const bool state = argc == 3 && std::strcmp (argv[1], "state") == 0;
    const bool route = argc == 3 && std::strcmp (argv[1], "route") == 0;
    if (! state && ! route)
    {
        std::fprintf (stderr, "usage: %s state|route <folder>\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[2]);
        return 1;
    }

    if ((state ? writeStateSeeds (folder) : writeRouteSeeds (folder)) != 0)
    {
        std::fprintf (stderr, "cannot write into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
