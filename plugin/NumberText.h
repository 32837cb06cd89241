#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Strict reading of the numbers typed on the command line or found in a route file: the whole
    text must be one finite decimal number, so "12ms", "1,5", "nan" and "" are all refused. */
class NumberText
{
public:
    /** The number the text spells (optional sign, digits, decimal point, exponent), or nothing. */
    static std::optional<double> parse (const juce::String& text);

    /** A whole number within minimum..maximum, or nothing. */
    static std::optional<int> parseInteger (const juce::String& text, int minimum, int maximum);

    /** A value for people to read: whole numbers without a decimal point, others with up to three decimals. */
    static juce::String format (double value);
};
