#include "XmlTextCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

bool XmlTextCheck::isSafe (std::string_view text, int maximumTags)
{
    if (text.empty() || text.size() > (size_t) std::numeric_limits<int>::max())
        return false;

    // The UTF-8 check stops at a NUL, and the parser can step over one that ends a character
    // reference: a NUL anywhere refuses the text.
    return text.find ('\0') == std::string_view::npos
           && juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size())
           && text.back() == '>'
           && std::count (text.begin(), text.end(), '<') <= maximumTags
           && text.find ("<!DOCTYPE") == std::string_view::npos
           && text.find ("<?", 1) == std::string_view::npos;
}
