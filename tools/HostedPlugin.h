#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** A built Roadflare VST3 bundle loaded through JUCE's VST3 hosting, the way a host loads it, so
    that an installed build can be rendered with exactly the settings of the linked processor. */
class HostedPlugin
{
public:
    /** Loads the plug-in in the bundle and prepares it (mono in and stereo out when monoInput);
        throws RenderError when there is no VST3 plug-in there, when it is not the one called
        expectedName, or when it refuses the layout. */
    HostedPlugin (const juce::File& bundle, const juce::String& expectedName, double sampleRate, int blockSize, bool monoInput);
    ~HostedPlugin();

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }

    /** Restores the processor's state chunk through the host's state, as when a saved project is
        opened, then lets the change settle over kSettleBlocks blocks of silence and prepares the
        plug-in afresh. Returns the ids of the parameters whose values the plug-in did not take. */
    juce::StringArray applyState (const juce::MemoryBlock& processorChunk);

    /** Silent blocks run after a restore, as a host runs a few before playback starts. */
    static constexpr int kSettleBlocks = 3;

private:
    /** Lets the hosted plug-in's messages run for a moment, as a host's event loop would. */
    static void pumpMessages (int milliseconds);

    double sampleRate;
    int blockSize;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
