#pragma once

#include "RenderOptions.h"

#include "plugin/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** One render from start to finish: opens the input, renders it through the configured linked
    processor or through the plug-in bundle given with --plugin, and puts the output (and the
    plot) into place only once everything is written. Nothing is left behind on failure. */
class RenderJob
{
public:
    /** processorToRun already holds the route and settings asked for; routeName describes them. */
    RenderJob (const RenderOptions& optionsToUse, RoadflareProcessor& processorToRun, const juce::String& routeName);

    /** Renders and returns the summary line; throws RenderError. Warnings met on the way go to
        the warn callback. */
    juce::String run (const std::function<void (const juce::String&)>& warn);

private:
    std::unique_ptr<juce::AudioFormatReader> openInput() const;
    void checkOutputPath (const juce::File& file, const juce::String& what) const;

    const RenderOptions& options;
    RoadflareProcessor& processor;
    juce::String routeName;
};
