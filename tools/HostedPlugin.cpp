#include "HostedPlugin.h"

#include "OfflineRenderer.h"
#include "RenderError.h"
#include "Vst3HostState.h"

#include <cmath>

// JUCE's own message dispatch, used to let the hosted plug-in's timers and the host's parameter
// dispatcher run while this thread is busy rendering instead of running an event loop.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int kSettleMilliseconds = 50;

/** The PARAM values of a processor chunk by id. */
juce::StringPairArray valuesOfChunk (const juce::MemoryBlock& chunk)
{
    juce::StringPairArray values;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
        for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
            values.set (entry->getStringAttribute ("id"), entry->getStringAttribute ("value"));
    return values;
}
} // namespace

HostedPlugin::HostedPlugin (const juce::File& bundle, const juce::String& expectedName, double rate, int samplesPerBlock, bool monoInput)
    : sampleRate (rate), blockSize (samplesPerBlock)
{
    if (! bundle.exists())
        throw RenderError ("plug-in not found: " + bundle.getFullPathName());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
        throw RenderError ("no VST3 plug-in in " + bundle.getFullPathName());

    if (found[0]->name != expectedName)
        throw RenderError (bundle.getFullPathName() + " holds '" + found[0]->name + "', not '" + expectedName + "'");

    juce::String error;
    instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        throw RenderError ("cannot load " + bundle.getFullPathName() + ": " + error);

    if (monoInput)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! instance->setBusesLayout (layout))
            throw RenderError ("the plug-in refuses a mono input with a stereo output");
    }

    instance->setNonRealtime (true);
    instance->prepareToPlay (sampleRate, blockSize);
}

HostedPlugin::~HostedPlugin()
{
    if (instance != nullptr)
        instance->releaseResources();
    instance.reset();
    pumpMessages (kSettleMilliseconds);
}

void HostedPlugin::pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

juce::StringArray HostedPlugin::applyState (const juce::MemoryBlock& processorChunk)
{
    juce::MemoryBlock current;
    instance->getStateInformation (current);
    const Vst3HostState hostState (current);
    if (! hostState.isValid())
        throw RenderError ("the plug-in's saved state has an unexpected shape");

    const auto wrapped = hostState.withChunk (processorChunk);
    instance->setStateInformation (wrapped.getData(), (int) wrapped.getSize());

    // A host runs its event loop and a few audio blocks after a restore: the plug-in reports the
    // changes it made itself in them.
    pumpMessages (kSettleMilliseconds);
    OfflineRenderer::runSilence (*instance, blockSize, kSettleBlocks);
    pumpMessages (kSettleMilliseconds);

    // Back at rest: the render starts from a fresh prepare, as the linked processor's does.
    instance->releaseResources();
    instance->prepareToPlay (sampleRate, blockSize);

    juce::MemoryBlock held;
    instance->getStateInformation (held);
    const auto wanted = valuesOfChunk (processorChunk);
    const auto taken = valuesOfChunk (Vst3HostState (held).chunk());

    juce::StringArray differing;
    for (const auto& id : wanted.getAllKeys())
    {
        const double wantedValue = wanted[id].getDoubleValue();
        const double takenValue = taken[id].getDoubleValue();
        if (! taken.containsKey (id) || std::abs (wantedValue - takenValue) > 1.0e-4 * juce::jmax (1.0, std::abs (wantedValue)))
            differing.add (id);
    }
    return differing;
}
