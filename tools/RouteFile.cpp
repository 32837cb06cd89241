#include "RouteFile.h"

#include "NumberText.h"
#include "RenderError.h"

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <map>

RfValueList RouteFile::read (const juce::File& file, juce::StringArray& unknownIds)
{
    const auto name = file.getFullPathName();

    if (! file.existsAsFile())
        throw RenderError ("route file not found: " + name);

    if (file.getSize() > kMaximumBytes)
        throw RenderError ("route file " + name + " is larger than " + juce::String (kMaximumBytes / 1024) + " KiB");

    // Read the text first and parse it without an input source, so the parser never opens
    // another file on the document's behalf.
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > kMaximumBytes)
        throw RenderError ("cannot read route file " + name);

    // Route files never need a document type, and its entity definitions could expand without
    // bound: refuse them.
    const auto text = bytes.toString();
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        throw RenderError ("route file " + name + " has a document type declaration, which route files never have");

    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();

    if (root == nullptr)
        throw RenderError ("route file " + name + " is not valid XML"
                           + (document.getLastParseError().isEmpty() ? juce::String() : ": " + document.getLastParseError()));

    if (! root->getTagName().equalsIgnoreCase ("PARAMS"))
        throw RenderError ("route file " + name + " has root <" + root->getTagName() + ">, expected <PARAMS>");

    const auto& ids = RoadflareProcessor::kParameterIds;
    std::map<std::string, float> fromFile;

    for (auto* entry : root->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = entry->getStringAttribute ("id");
        const auto valueText = entry->getStringAttribute ("value");

        if (std::none_of (ids.begin(), ids.end(), [&id] (const char* known) { return id == known; }))
        {
            unknownIds.addIfNotAlreadyThere (id.isEmpty() ? juce::String ("(no id)") : id);
            continue;
        }

        if (rfIsUnrouted (id.toStdString()))
            continue;

        const auto value = NumberText::parse (valueText);
        if (! value)
            throw RenderError ("route file " + name + ": value '" + valueText + "' of " + id + " is not a number");

        fromFile[id.toStdString()] = static_cast<float> (*value);
    }

    RfValueList values = rfStockValues();
    for (auto& [id, value] : values)
        if (const auto found = fromFile.find (id); found != fromFile.end())
            value = found->second;

    return values;
}
