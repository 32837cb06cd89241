#pragma once

#include <string_view>

/** Screens XML text before it reaches JUCE's XML parser, which reads past the end of text that is
    not valid UTF-8 or that stops inside a character reference, recurses without limit into
    nested elements and self-referring DTD entities, and loops forever on a processing
    instruction followed by text inside an element; an entity it does not know it expands as
    markup and parses beyond the end of.

    The documents this plug-in writes (saved state, route files) are valid UTF-8 ending with the
    root's closing tag, hold one element per parameter, and have no DTD and no processing
    instruction but the XML declaration they start with: anything else is refused. */
class XmlTextCheck
{
public:
    /** True when the text (already stripped of surrounding white space) may be parsed: valid
        UTF-8 without a NUL, ending with '>', with at most maximumTags '<' characters, no document
        type declaration, no processing instruction but one at the very start, and no '&' but in
        XML's five named entities and numeric character references. */
    static bool isSafe (std::string_view text, int maximumTags);
};
