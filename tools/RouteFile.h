#pragma once

#include "plugin/FactoryRoutes.h"

#include <juce_core/juce_core.h>

/** A user route file: an XML document whose root is the parameter tree's type ("PARAMS", in any
    case) with PARAM children carrying an id and a value in the parameter's own unit.

    A route sets the routed parameters only: a routed parameter the file leaves out takes its
    stock value, and the five unrouted ones (threshold, auto threshold, throw level, mix and
    output) are never read from it. */
class RouteFile
{
public:
    /** Files larger than this are refused before they are read. */
    static constexpr juce::int64 kMaximumBytes = 1 << 20;

    /** The values of the 39 routed parameters, in stock-list order. Throws RenderError when the
        file is missing, too large, not well-formed XML, has another root, or holds a value that
        is not a number; ids it does not know are reported in unknownIds. */
    static RfValueList read (const juce::File& file, juce::StringArray& unknownIds);
};
