#pragma once

#include "plugin/FactoryRoutes.h"

#include <juce_core/juce_core.h>

/** A user route file for the renderer, read by the same rules as the editor's route browser: the
    routed parameters only, the stock value for an entry that is missing or not a number, and the
    five unrouted parameters (threshold, auto threshold, throw level, mix and output) never read. */
class RouteFile
{
public:
    /** The values of the 39 routed parameters, in stock-list order. Throws RenderError when the
        file is missing, too large, unreadable, not a route's XML, or has another root; entries
        that were ignored or replaced are described in warnings. */
    static RfValueList read (const juce::File& file, juce::StringArray& warnings);
};
