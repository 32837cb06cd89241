#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The state a JUCE host keeps for a VST3 plug-in, opened up: an XML block whose IComponent child
    holds the plug-in's component stream in base64. The stream starts with the processor's own
    chunk (magic "VC2!", a 32-bit length, the XML text, a terminator) and goes on with whatever
    the plug-in wrapper appends. */
class Vst3HostState
{
public:
    explicit Vst3HostState (const juce::MemoryBlock& hostBlock);

    /** True when the block had the expected shape. */
    bool isValid() const;

    /** The processor's chunk inside the component stream; empty when there is none. */
    juce::MemoryBlock chunk() const;

    /** The host state with the processor's chunk replaced, keeping what the wrapper appended. */
    juce::MemoryBlock withChunk (const juce::MemoryBlock& newChunk) const;

private:
    std::unique_ptr<juce::XmlElement> xml;
    juce::MemoryBlock componentStream;
};
