/*
 * Lets tests reach a RoadflareProcessor's parameters by ID and round-trip its state through memory
 * blocks. Values are set in real units and converted to the normalised range before being sent
 * with host notification.
 */
#pragma once

#include "plugin/PluginProcessor.h"

#include <stdexcept>
#include <string>

inline juce::RangedAudioParameter& parameterOf (RoadflareProcessor& processor, const juce::String& id)
{
    auto* p = processor.parameters.getParameter (id);
    /* An unknown ID throws with the ID in the message, so the test fails there instead of
       dereferencing null. */
    if (p == nullptr)
        throw std::runtime_error ("no parameter " + id.toStdString());
    return *p;
}

inline float realValueOf (RoadflareProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline void setRealValue (RoadflareProcessor& processor, const juce::String& id, float value)
{
    auto& p = parameterOf (processor, id);
    /* setValueNotifyingHost takes a 0 to 1 value, so the real value is converted through the
       parameter's own range first. */
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

inline juce::MemoryBlock saveState (RoadflareProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restoreState (RoadflareProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** A state chunk built from an XML text, wrapped the way the processor writes it. */
inline juce::MemoryBlock chunkFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    /* Unparseable XML leaves the returned block empty. */
    if (auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}
