// roadflare-render: runs Roadflare offline over an audio file. See RenderOptions::usage().
#include "OfflineRenderer.h"
#include "ProcessorSetup.h"
#include "RenderError.h"
#include "RenderJob.h"
#include "RenderOptions.h"

#include <csignal>
#include <iostream>

namespace
{
constexpr const char* kProgramName = "roadflare-render";

// SIGINT and SIGTERM both land here. The handler does nothing but call
// OfflineRenderer::requestStop.
void stopOnSignal (int)
{
    OfflineRenderer::requestStop();
}

void printWarning (const juce::String& message)
{
    std::cerr << kProgramName << ": warning: " << message << std::endl;
}

/** The route or route file first, then the single settings in the order given. */
void configure (ProcessorSetup& setup, const RenderOptions& options)
{
    // parse already refuses --route together with --route-file, so at most one applies.
    // Assignments run afterwards, so they override values the route set.
    if (options.route.isNotEmpty())
        setup.applyRoute (options.route);
    else if (options.hasRouteFile())
        setup.applyRouteFile (options.routeFile);

    for (const auto& assignment : options.assignments)
        setup.applyAssignment (assignment);
}

int run (const juce::StringArray& arguments)
{
    const auto options = RenderOptions::parse (arguments);

    // Help and the route list return before a processor is built, so they need no input or output
    // files.
    switch (options.action)
    {
        case RenderOptions::Action::help:
            std::cout << RenderOptions::usage();
            return 0;

        case RenderOptions::Action::listRoutes:
            std::cout << ProcessorSetup::listRoutes();
            return 0;

        case RenderOptions::Action::listParameters:
        case RenderOptions::Action::render:
            break;
    }

    // Listing parameters goes through the same configuration as a render, so it shows the values
    // the route and settings produce.
    RoadflareProcessor processor;
    ProcessorSetup setup (processor);
    configure (setup, options);

    // Clamping warnings print before the listing or the render starts.
    for (const auto& warning : setup.getWarnings())
        printWarning (warning);

    if (options.action == RenderOptions::Action::listParameters)
    {
        std::cout << setup.listParameters();
        return 0;
    }

    // The route description is taken after configuring, so it includes "(edited)" when settings
    // changed the route.
    RenderJob job (options, processor, setup.describeRoute());
    const auto summary = job.run (printWarning);

    if (! options.quiet)
        std::cout << summary << std::endl;

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // The processor's parameters and a hosted plug-in expect a JUCE message thread: this one is it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    std::signal (SIGINT, stopOnSignal);
    std::signal (SIGTERM, stopOnSignal);

    juce::StringArray arguments;
    // argv[0], the program name, is skipped, and each argument is decoded as UTF-8.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        // Only RenderError is caught here; it becomes one line on standard error and exit code 1.
        return run (arguments);
    }
    catch (const RenderError& error)
    {
        std::cerr << kProgramName << ": error: " << error.what() << std::endl;
        return 1;
    }
}
