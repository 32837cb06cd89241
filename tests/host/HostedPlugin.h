#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

/** The built VST3 bundle as a host sees it: loading instances through JUCE's VST3 hosting,
    running the host's message loop, and reading the plug-in's own chunk out of the host state. */
class HostedPlugin
{
public:
    /** The number of the plug-in's own parameters; the wrapper lists its bypass and program
        switch after them. */
    static constexpr int kNumParameters = 44;

    /** The bundle's one plug-in type, scanned once per process. */
    static const juce::PluginDescription& description();

    /** A new instance, created the way a host creates one and not yet prepared. */
    static std::unique_ptr<juce::AudioPluginInstance> load();

    /** Runs the host's message loop for this long: the plug-in's timers, the parameter
        dispatcher, the editor's window events. 0 dispatches only what is pending. */
    static void pumpMessages (int milliseconds);

    /** Runs the message loop until the condition holds, at most for the timeout; whether it held. */
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 3000);

    /** Selects a program as a host does and waits until the plug-in holds it; whether it did. */
    static bool selectProgram (juce::AudioPluginInstance& plugin, int program);

    /** The host-side parameter with this display name among the plug-in's own parameters. */
    static juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& plugin, const juce::String& name);

    /** What the host stores for the instance. */
    static juce::MemoryBlock hostState (juce::AudioPluginInstance& plugin);

    /** The plug-in's own chunk (magic, length, XML text, terminator) inside a host state: the
        front of the component stream. Empty when the host state holds none. */
    static juce::MemoryBlock chunkOf (const juce::MemoryBlock& hostState);

    /** The host state with the plug-in's chunk replaced by these bytes, keeping whatever the
        wrapper stores after the chunk. */
    static juce::MemoryBlock withChunk (const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk);

    /** The chunk the instance holds now, as it would save it. */
    static juce::MemoryBlock heldChunk (juce::AudioPluginInstance& plugin) { return chunkOf (hostState (plugin)); }

    /** The XML of the chunk the instance holds now. */
    static std::unique_ptr<juce::XmlElement> heldXml (juce::AudioPluginInstance& plugin);
};
