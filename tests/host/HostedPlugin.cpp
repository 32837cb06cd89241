/*
 * Loads the bundle's plug-in through JUCE's VST3 hosting and pumps the message queue on the
 * calling thread. It also takes the plug-in's own chunk out of a saved host state or splices a new
 * one in. A host state is binary XML whose IComponent child holds the base64 component stream. The
 * chunk is the front of that stream, and its size is read from the chunk's header.
 */
#include "HostedPlugin.h"

#include <cstring>

// JUCE's own message dispatch: the test's main thread is the host's message thread, and this
// runs its queue the way a host's event loop does.
namespace juce
{
// Declared here because it is not in JUCE's public headers; the loop below treats a false result
// as an empty queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
/** The component stream of a host state: the host writes its XML wrapper with the plug-in's
    stream under IComponent, base64-encoded. */
juce::MemoryBlock componentStreamOf (const juce::XmlElement& hostXml)
{
    juce::MemoryBlock stream;
    if (auto* component = hostXml.getChildByName ("IComponent"))
        stream.fromBase64Encoding (component->getAllSubText());
    return stream;
}

// A chunk is a four-byte tag, a four-byte length copied in host byte order, the text, and one
// terminator byte, so length 100 gives 109. A stream under 9 bytes or with another tag gives 0,
// and a length that runs past the end is clipped to the stream size.
size_t chunkSizeIn (const juce::MemoryBlock& stream)
{
    const auto* bytes = static_cast<const char*> (stream.getData());
    if (stream.getSize() < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
        return 0;
    uint32_t length = 0;
    std::memcpy (&length, bytes + 4, 4);
    return juce::jmin ((size_t) length + 9, stream.getSize());
}
} // namespace

const juce::PluginDescription& HostedPlugin::description()
{
    static const auto found = []
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, juce::File (ROADFLARE_VST3_BUNDLE).getFullPathName());
        // Anything but exactly one type yields an empty description, which load turns into null.
        return types.size() == 1 ? *types[0] : juce::PluginDescription();
    }();
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::load()
{
    if (description().name.isEmpty())
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (description(), 48000.0, 512, error);
}

void HostedPlugin::pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    for (;;)
    {
        // At most 1000 messages are handled per pass so that the deadline is still checked. With 0
        // ms, one pass runs and then it returns.
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }
        if (juce::Time::getMillisecondCounter() >= end)
            return;
        juce::Thread::sleep (1);
    }
}

bool HostedPlugin::pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pumpMessages (5);
    }
    return true;
}

bool HostedPlugin::selectProgram (juce::AudioPluginInstance& plugin, int program)
{
    // The host hands the program to the plug-in on its message thread, from a timer.
    plugin.setCurrentProgram (program);
    return pumpUntil ([&plugin, program]
    {
        const auto held = heldXml (plugin);
        // The condition holds only once the chunk the plug-in would save now carries the program,
        // that is, after its timer has delivered it. A missing attribute reads as -1.
        return held != nullptr && held->getIntAttribute ("currentPreset", -1) == program;
    });
}

juce::AudioProcessorParameter* HostedPlugin::byName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    const auto& parameters = plugin.getParameters();
    // Only the first kNumParameters are searched, so the wrapper's bypass and program parameters
    // never match.
    for (int i = 0; i < juce::jmin (kNumParameters, parameters.size()); ++i)
        if (parameters[i]->getName (100) == name)
            return parameters[i];
    return nullptr;
}

juce::MemoryBlock HostedPlugin::hostState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

juce::MemoryBlock HostedPlugin::chunkOf (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr)
        return {};
    const auto stream = componentStreamOf (*xml);
    // A stream with no recognised chunk gives size 0 and so an empty block.
    return { stream.getData(), chunkSizeIn (stream) };
}

juce::MemoryBlock HostedPlugin::withChunk (const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};

    const auto oldStream = componentStreamOf (*xml);
    const auto oldChunkSize = chunkSizeIn (oldStream);
    juce::MemoryBlock stream (chunk);
    // The new chunk comes first, then whatever followed the old one. If the old stream held no
    // recognised chunk, all of it is kept behind the new chunk.
    stream.append (static_cast<const char*> (oldStream.getData()) + oldChunkSize, oldStream.getSize() - oldChunkSize);

    auto* component = xml->getChildByName ("IComponent");
    // The old base64 text is removed before adding the new, so the child holds only the rebuilt
    // stream.
    component->deleteAllTextElements();
    component->addTextElement (stream.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

std::unique_ptr<juce::XmlElement> HostedPlugin::heldXml (juce::AudioPluginInstance& plugin)
{
    const auto chunk = heldChunk (plugin);
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}
