/*
 * Sets up a processor from factory routes, route files and "id=value" assignments, and lists the
 * routes and parameters as text. It tracks the name of the current route and whether an assignment
 * has edited it since. Route files and assignments both go through setRealValue, which clamps each
 * value to its parameter's range. Out-of-range values are collected as warnings rather than
 * thrown. Unknown routes or ids throw RenderError, with a case-insensitive near match offered as a
 * hint.
 */
#include "ProcessorSetup.h"

#include "plugin/NumberText.h"
#include "RenderError.h"
#include "RouteFile.h"

#include "plugin/FactoryRoutes.h"

namespace
{
// The index must lie in 0 .. kNumFactoryRoutes-1; the name is stored as UTF-8 and converted here.
juce::String routeNameAt (int index)
{
    return juce::String::fromUTF8 (rfFactoryPresets()[(size_t) index].name.c_str());
}

// Gives the range in real units plus "(choice)", "(switch)" or the unit label, whichever applies
// first.
juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    auto text = NumberText::format (range.start) + " .. " + NumberText::format (range.end);

    if (dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr)
        return text + " (choice)";
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return text + " (switch)";

    const auto label = parameter.getLabel();
    return label.isEmpty() ? text : text + " " + label;
}
} // namespace

// The starting name is that of the processor's current program, so describeRoute() is meaningful
// before any route is applied.
ProcessorSetup::ProcessorSetup (RoadflareProcessor& processorToSet)
    : processor (processorToSet),
      routeName (routeNameAt (processorToSet.getCurrentProgram()))
{
}

void ProcessorSetup::applyRoute (const juce::String& nameOrIndex)
{
    int index = -1;

    // An integer in range is tried first, so "3" selects index 3 even if a route were named "3".
    if (const auto number = NumberText::parseInteger (nameOrIndex, 0, kNumFactoryRoutes - 1))
        index = *number;

    // Stops at the first exact, case-sensitive name match.
    for (int i = 0; i < kNumFactoryRoutes && index < 0; ++i)
        if (routeNameAt (i) == nameOrIndex)
            index = i;

    if (index < 0)
    {
        // Compares trimmed text case-insensitively; if several routes match, the last one becomes
        // the hint.
        juce::String hint;
        for (int i = 0; i < kNumFactoryRoutes; ++i)
            if (routeNameAt (i).equalsIgnoreCase (nameOrIndex.trim()))
                hint = "; did you mean '" + routeNameAt (i) + "'?";

        throw RenderError ("unknown route '" + nameOrIndex + "': give an exact name or an index from 0 to "
                           + juce::String (kNumFactoryRoutes - 1) + hint + " (see --list-routes)");
    }

    // After the preset is loaded, the values match the route exactly, so the edited flag is
    // cleared.
    processor.applyPreset (index);
    routeName = routeNameAt (index);
    edited = false;
}

void ProcessorSetup::applyRouteFile (const juce::File& file)
{
    // Warnings from reading the file go into the same list as clamping warnings.
    const auto values = RouteFile::read (file, warnings);

    for (const auto& [id, value] : values)
        setRealValue (juce::String (id), value, "route file " + file.getFileName() + ": " + juce::String (id));

    // The route is named after the file with its extension removed.
    routeName = file.getFileNameWithoutExtension();
    edited = false;
}

void ProcessorSetup::applyAssignment (const juce::String& assignment)
{
    // Without '=', the id is the whole trimmed text and valueText is empty, so parsing the value
    // fails with "not a number".
    const auto id = assignment.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false).trim();

    if (processor.parameters.getParameter (id) == nullptr)
    {
        juce::String hint;
        for (const auto* known : RoadflareProcessor::kParameterIds)
            if (id.equalsIgnoreCase (known))
                hint = "; did you mean '" + juce::String (known) + "'?";

        throw RenderError ("unknown parameter id '" + id + "'" + hint + " (see --list-params)");
    }

    const auto value = NumberText::parse (valueText);
    if (! value)
        throw RenderError ("value '" + valueText + "' for " + id + " is not a number");

    setRealValue (id, *value, id);
    edited = true;
}

// The value is clamped in real units, then converted to the normalised 0 .. 1 form the host-facing
// setter takes. Callers must pass an id that exists.
void ProcessorSetup::setRealValue (const juce::String& id, double value, const juce::String& source)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);

    const auto& range = parameter->getNormalisableRange();
    const auto clamped = juce::jlimit ((double) range.start, (double) range.end, value);

    if (clamped != value)
        warnings.add (source + " = " + NumberText::format (value) + " is outside " + rangeText (*parameter)
                      + "; using " + NumberText::format (clamped));

    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) clamped));
}

juce::String ProcessorSetup::describeRoute() const
{
    return edited ? routeName + " (edited)" : routeName;
}

// Gives two lines per route: the padded index and name, then its indented description.
juce::String ProcessorSetup::listRoutes()
{
    juce::String text;
    for (int i = 0; i < kNumFactoryRoutes; ++i)
    {
        const auto& route = rfFactoryPresets()[(size_t) i];
        text << juce::String (i).paddedLeft (' ', 2) << "  " << juce::String::fromUTF8 (route.name.c_str()) << "\n"
             << "    " << juce::String::fromUTF8 (route.description.c_str()) << "\n";
    }
    return text;
}

juce::String ProcessorSetup::listParameters() const
{
    juce::String text;
    text << juce::String ("id").paddedRight (' ', 14) << juce::String ("name").paddedRight (' ', 19)
         << juce::String ("range").paddedRight (' ', 24) << juce::String ("default").paddedRight (' ', 9) << "current\n";

    // Columns are padded to fixed widths; getName (18) keeps each name within its 19-character
    // column.
    for (const auto* id : RoadflareProcessor::kParameterIds)
    {
        const auto* parameter = processor.parameters.getParameter (id);
        // The default is stored normalised, so it is converted to real units for display.
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        auto current = parameter->getCurrentValueAsText();
        if (parameter->getLabel().isNotEmpty())
            current << " " << parameter->getLabel();

        text << juce::String (id).paddedRight (' ', 14) << parameter->getName (18).paddedRight (' ', 19)
             << rangeText (*parameter).paddedRight (' ', 24) << NumberText::format (defaultValue).paddedRight (' ', 9)
             << current << "\n";

        // Choice parameters get an extra line listing each index with its choice text.
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter))
        {
            juce::StringArray items;
            for (int i = 0; i < choice->choices.size(); ++i)
                items.add (juce::String (i) + " " + choice->choices[i]);
            text << juce::String().paddedRight (' ', 14) << items.joinIntoString (", ") << "\n";
        }
    }
    return text;
}
