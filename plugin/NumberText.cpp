/*
 * Turns typed text into numbers and back: both parsers first check which characters the trimmed
 * text contains, then require the whole text to convert; format prints a value the other way.
 */
#include "NumberText.h"

#include <cmath>
#include <cstdlib>
#include <string>

std::optional<double> NumberText::parse (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return std::nullopt;

    // strtod follows the C locale here: the program never changes it, so '.' is the decimal point.
    const std::string utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);

    // A partial read such as "1-2" stops strtod early, and "1e999" overflows to infinity; both are
    // refused.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<int> NumberText::parseInteger (const juce::String& text, int minimum, int maximum)
{
    const auto trimmed = text.trim();
    // Nine digits at most keeps getIntValue inside int range, since 999999999 is below 2147483647;
    // without a sign, negative text is refused.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        return std::nullopt;

    const int value = trimmed.getIntValue();
    if (value < minimum || value > maximum)
        return std::nullopt;

    return value;
}

juce::String NumberText::format (double value)
{
    if (std::abs (value - std::round (value)) < 1.0e-9)
        return juce::String (static_cast<juce::int64> (std::llround (value)));

    auto text = juce::String (value, 3);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    return text;
}
