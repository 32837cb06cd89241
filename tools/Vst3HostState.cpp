/*
 * Parses a JUCE VST3 host state block once, in the constructor, decoding the IComponent text from
 * base64 into componentStream. chunk locates the processor's chunk at the stream's start from its
 * header. withChunk puts a new chunk in front of the bytes that follow the old one, re-encodes the
 * stream into a copy of the XML and packs it back into binary.
 */
#include "Vst3HostState.h"

#include <cstring>

namespace
{
constexpr size_t kChunkHeaderBytes = 8;   // "VC2!" and a 32-bit length
constexpr size_t kChunkTerminatorBytes = 1;
} // namespace

Vst3HostState::Vst3HostState (const juce::MemoryBlock& hostBlock)
    : xml (juce::AudioProcessor::getXmlFromBinary (hostBlock.getData(), (int) hostBlock.getSize()))
{
    if (xml != nullptr)
        if (auto* component = xml->getChildByName ("IComponent"))
            componentStream.fromBase64Encoding (component->getAllSubText());
}

bool Vst3HostState::isValid() const
{
    return xml != nullptr && xml->getChildByName ("IComponent") != nullptr && chunk().getSize() > 0;
}

juce::MemoryBlock Vst3HostState::chunk() const
{
    const auto* bytes = static_cast<const char*> (componentStream.getData());
    if (componentStream.getSize() < kChunkHeaderBytes + kChunkTerminatorBytes || std::memcmp (bytes, "VC2!", 4) != 0)
        return {};

    uint32_t length = 0;
    std::memcpy (&length, bytes + 4, 4);
    // The stored length counts only the XML text, so header and terminator are added: a length of
    // 100 gives 109 bytes. jmin caps the result at the stream's size when the length overstates
    // it.
    return { bytes, juce::jmin ((size_t) length + kChunkHeaderBytes + kChunkTerminatorBytes, componentStream.getSize()) };
}

juce::MemoryBlock Vst3HostState::withChunk (const juce::MemoryBlock& newChunk) const
{
    jassert (isValid());

    juce::MemoryBlock stream (newChunk);
    // Everything after the old chunk is kept as it is, whatever its length.
    const auto oldSize = chunk().getSize();
    stream.append (static_cast<const char*> (componentStream.getData()) + oldSize, componentStream.getSize() - oldSize);

    juce::XmlElement copy (*xml);
    auto* component = copy.getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (stream.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (copy, result);
    return result;
}
