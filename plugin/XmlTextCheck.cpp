#include "XmlTextCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

namespace
{
bool isDigit (char c, bool hexadecimal) noexcept
{
    return (c >= '0' && c <= '9') || (hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

/** Whether the '&' at the start of the text begins one of XML's five named entities or a numeric
    character reference of at most eight digits, closed by ';'. */
bool isPlainReference (std::string_view text) noexcept
{
    for (const std::string_view named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (text.substr (0, named.size()) == named)
            return true;

    if (text.substr (0, 2) != "&#")
        return false;

    const bool hexadecimal = text.size() > 2 && text[2] == 'x';
    size_t position = hexadecimal ? 3 : 2;
    const size_t firstDigit = position;
    while (position < text.size() && position - firstDigit < 9 && isDigit (text[position], hexadecimal))
        ++position;

    const size_t digits = position - firstDigit;
    return digits > 0 && digits <= 8 && position < text.size() && text[position] == ';';
}

bool referencesArePlain (std::string_view text) noexcept
{
    for (auto ampersand = text.find ('&'); ampersand != std::string_view::npos; ampersand = text.find ('&', ampersand + 1))
        if (! isPlainReference (text.substr (ampersand)))
            return false;
    return true;
}
} // namespace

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
           && text.find ("<?", 1) == std::string_view::npos
           && referencesArePlain (text);
}
