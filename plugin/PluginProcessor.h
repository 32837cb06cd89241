#pragma once

#include "dsp/throw/ThrowEngine.h"
#include "dsp/throw/ThrowSettings.h"
#include "plugin/UserRoutes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

/** The Roadflare processor: parameters, saved state, factory routes as programs, buses and the
    host-facing identity. The per-sample work lives in the throw engine it owns. */
class RoadflareProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kNumParameters = 44;

    /** Parameter ids in host order. */
    static constexpr std::array<const char*, kNumParameters> kParameterIds {
        "threshold", "autoThresh", "hold", "attack", "release", "delaySync", "delayMs",
        "feedback", "verbType", "reverbSize", "tail", "duck", "throwLevel", "mix", "escape",
        "charAmount", "charAge", "charWow", "charSat", "charTone", "delayType", "routing",
        "delayMix", "verbMix", "lowCut", "delayWidth", "delayLowCut", "delayHighCut", "verbPre",
        "verbDamp", "verbLowCut", "verbHighCut", "verbConfirm", "shimAmount", "output", "verbFx",
        "delayMotion", "shimTone", "shimSmooth", "shimBloom", "shimVoicing", "shimIntoVerb",
        "gloss", "glossLpf"
    };

    RoadflareProcessor();
    ~RoadflareProcessor() override;

    /** The 44 parameters in host order. Uses no instance state. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Applies factory route `index` to the 39 routed parameters and makes it current.
        An index outside 0..11 changes nothing. */
    void applyPreset (int index);

    /** True when the live values no longer match the current route (the user route's baseline
        when one is loaded, otherwise the current factory route). */
    bool isRouteEdited() const;

    /** Sets the routed parameters from a user route's values (in their own units; each clamped by
        its parameter), announces them to the host, and makes the route current under its name:
        the values read back become the baseline the edited marker compares against. */
    void applyUserRoute (const juce::String& name, const RfValueList& values);

    /** The block's settings: every parameter read once through its raw value pointer, and the
        host's tempo and play state (120 BPM and playing without a play head or position). */
    ThrowSettings readSettings() const;

    /** The throw engine; the editor reads its published values. */
    const ThrowEngine& getEngine() const noexcept { return engine; }

    /** The live real value of a parameter, through its raw value pointer. */
    float getParameterValue (int index) const noexcept { return rawValues[(size_t) index]->load (std::memory_order_relaxed); }

    juce::AudioProcessorValueTreeState parameters;

    /** The type of the parameter tree, and the root tag of saved state and route files. */
    static inline const juce::Identifier kTreeType { "PARAMS" };

    // Route bookkeeping: message thread only.
    juce::File userRouteFolder = UserRoutes::defaultFolder();
    juce::String userRoute;
    int currentPreset = 0;
    bool stateJustRestored = false;
    std::vector<std::pair<juce::String, float>> routeBaseline;

private:
    /** Differs from the baseline by more than this counts as an edit. */
    static constexpr float kEditTolerance = 0.05f;

    std::array<std::atomic<float>*, kNumParameters> rawValues {};

    ThrowEngine engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoadflareProcessor)
};
