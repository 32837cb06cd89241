#pragma once

#include "plugin/PluginProcessor.h"

/** Puts a linked processor into the state the command line asks for: a factory route or a user
    route file first, then single parameter settings in their real units. Values outside a
    parameter's range are clamped and reported as warnings. */
class ProcessorSetup
{
public:
    explicit ProcessorSetup (RoadflareProcessor& processorToSet);

    /** Applies the factory route with this exact name, or index 0..11; throws RenderError for any other. */
    void applyRoute (const juce::String& nameOrIndex);

    /** Applies a user route file; throws RenderError when it cannot be used. */
    void applyRouteFile (const juce::File& file);

    /** Applies "id=value"; throws RenderError for an unknown id or a value that is not a number. */
    void applyAssignment (const juce::String& assignment);

    /** What the render will run with: the route's name, with "(edited)" once settings changed it. */
    juce::String describeRoute() const;

    /** Warnings collected so far, one line each. */
    const juce::StringArray& getWarnings() const noexcept { return warnings; }

    /** The factory routes: index, name and description. */
    static juce::String listRoutes();

    /** The parameters: id, name, range and unit, default, and the current value as the plug-in shows it. */
    juce::String listParameters() const;

private:
    /** Sets a parameter to a real value, clamped to its range with a warning that names the source. */
    void setRealValue (const juce::String& id, double value, const juce::String& source);

    RoadflareProcessor& processor;
    juce::String routeName;
    bool edited = false;
    juce::StringArray warnings;
};
