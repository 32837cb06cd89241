#pragma once

#include "ProgressBar.h"
#include "RenderTimeline.h"

#include "dsp/throw/ThrowEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** Runs a prepared processor over an audio file block by block, then on silence for the tail, and
    streams the stereo result to a writer. Works the same for the linked processor and for a
    hosted plug-in; only the linked one lets it watch the engine's detector and wet level. */
class OfflineRenderer
{
public:
    struct Settings
    {
        int blockSize = 512;
        double bpm = 120.0;
        std::optional<double> tailSeconds;   // nothing: until the wet has died away
    };

    struct Result
    {
        juce::int64 inputSamples = 0;
        juce::int64 tailSamples = 0;
        double wallSeconds = 0.0;
    };

    /** The auto tail ends once the wet has stayed below kTailFloorDb for kTailQuietSeconds, or
        after kMaximumTailSeconds. */
    static constexpr float kTailFloorDb = -90.0f;
    static constexpr double kTailQuietSeconds = 0.5;
    static constexpr double kMaximumTailSeconds = 12.0;

    /** engineToWatch: the linked processor's engine, or nullptr for a hosted plug-in, whose wet
        level is then read off the output during the tail (where the dry is silent), divided by
        the linear output trim outputGain. */
    OfflineRenderer (juce::AudioProcessor& processorToRun, const ThrowEngine* engineToWatch, float outputGain);

    /** Renders; the processor must be prepared for the reader's sample rate and at least
        settings.blockSize samples. Throws RenderError when reading or writing fails or a stop was
        requested. */
    Result render (juce::AudioFormatReader& input, juce::AudioFormatWriter& output, const Settings& settings,
                   ProgressBar& progress, RenderTimeline* timeline);

    /** Runs numBlocks blocks of silence through a prepared processor, as a host does while it
        settles a freshly restored state. */
    static void runSilence (juce::AudioProcessor& processor, int blockSize, int numBlocks);

    /** Asks a running render to stop after its current block; safe from a signal handler. */
    static void requestStop() noexcept;

private:
    /** Processes the block in place and records it; returns the wet peak, linear. */
    float processBlock (juce::AudioBuffer<float>& buffer, int numInputChannels, juce::int64 startSample, RenderTimeline* timeline);

    juce::AudioProcessor& processor;
    const ThrowEngine* engine;
    float outputGain;
    juce::MidiBuffer midi;
};
