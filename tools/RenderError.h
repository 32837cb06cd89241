#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

/** A problem the renderer reports as one line on standard error before it exits non-zero. */
class RenderError : public std::runtime_error
{
public:
    explicit RenderError (const juce::String& message)
        : std::runtime_error (message.toStdString())
    {
    }
};
