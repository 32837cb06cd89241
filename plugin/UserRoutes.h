#pragma once

#include "plugin/FactoryRoutes.h"

#include <juce_data_structures/juce_data_structures.h>

/** The user's own routes: files holding the parameter tree without the five parameters no route
    touches, kept in one folder and listed after the factory routes.

    A route file is XML text whose root tag is the parameter tree's type ("PARAMS", in any case).
    For each routed parameter the first child (of any tag) whose `id` matches gives the value
    through its `value` attribute; everything else in the file is ignored. Reading never touches
    a processor: it yields the 39 routed values, and the caller sets them. */
class UserRoutes
{
public:
    /** Route files are a few kilobytes; anything larger than this is refused unread, so a stray
        huge file never stalls the message thread. */
    static constexpr juce::int64 kMaximumBytes = 1 << 20;

    /** The extension of a route file, with its dot. */
    static constexpr const char* kExtension = ".rfpreset";

    enum class Failure
    {
        none,
        missing,     // no such file
        tooLarge,    // larger than kMaximumBytes
        unreadable,  // the file could not be read
        unsafe,      // not UTF-8 text, or a document type declaration, or absurdly many tags
        notXml,      // does not parse
        wrongRoot    // parses, but the root is not the parameter tree
    };

    struct Reading
    {
        Failure failure = Failure::none;
        juce::String parseError;         // the XML parser's message, for notXml
        RfValueList values;              // the 39 routed values in stock order, when failure is none
        juce::StringArray stockFallbacks; // routed ids whose entry is missing or not a finite number
        juce::StringArray notNumbers;     // routed ids whose value is present but not a finite number
        juce::StringArray unknownIds;     // PARAM ids that name no parameter

        bool ok() const noexcept { return failure == Failure::none; }
    };

    /** The folder of the user's routes on this machine: the music folder / Velmoor / Roadflare /
        Presets. It may not exist. */
    static juce::File defaultFolder();

    /** Reads a route file. */
    static Reading read (const juce::File& file);

    /** Reads route file text already in memory. */
    static Reading parse (const void* data, size_t sizeInBytes);

    /** The route files in a folder (not its sub-folders), sorted by file name ignoring case;
        empty when the folder does not exist. */
    static juce::Array<juce::File> list (const juce::File& folder);

    /** The name a route saved at the given time gets, before a clash is resolved:
        "Route 2026-03-14 21.07.55". */
    static juce::String nameFor (juce::Time time);

    /** The route file content for a parameter tree: a copy without the guiScaleUI property and
        without the five parameters no route touches. */
    static juce::ValueTree routeTreeFrom (const juce::ValueTree& parameterTree);

    /** Saves the parameter tree as a new route in the folder (created when missing), named after
        the time; a name already taken gets a bracketed number, so nothing is overwritten. The
        text goes to a temporary file beside the target first and replaces the target only when
        it was written completely; the temporary file never stays behind. Returns the file saved,
        or a default File when saving failed. */
    static juce::File save (const juce::ValueTree& parameterTree, const juce::File& folder, juce::Time time);
};
