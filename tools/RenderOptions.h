#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What one run of roadflare-render was asked to do, read from its command line. */
struct RenderOptions
{
    enum class Action
    {
        render,
        help,
        listRoutes,
        listParameters
    };

    Action action = Action::render;

    juce::File input;
    juce::File output;

    juce::String route;                      // a factory route's exact name or its index; empty: the defaults
    juce::File routeFile;                    // a user route file; nonexistent path: none
    juce::StringArray assignments;           // "id=value" in the order given, applied after the route

    double bpm = 120.0;
    int blockSize = 512;
    std::optional<double> tailSeconds;       // nothing: render the tail until the wet has died away

    juce::File plot;                         // nonexistent path: no plot
    int plotWidth = 1600;
    int plotHeight = 600;

    juce::File plugin;                       // nonexistent path: run the linked processor
    bool floatOutput = false;
    bool quiet = false;

    bool hasRouteFile() const { return routeFile != juce::File(); }
    bool hasPlot() const { return plot != juce::File(); }
    bool usesPlugin() const { return plugin != juce::File(); }

    /** Reads the arguments that follow the program name; throws RenderError on anything it cannot use. */
    static RenderOptions parse (const juce::StringArray& arguments);

    /** The --help text. */
    static juce::String usage();

    static constexpr double kMinimumBpm = 20.0;
    static constexpr double kMaximumBpm = 999.0;
    static constexpr int kMaximumBlockSize = 65536;
    static constexpr double kMaximumTailSeconds = 600.0;
    static constexpr int kMinimumPlotSide = 200;
    static constexpr int kMaximumPlotSide = 8000;
};
