/*
 * Runs a processor over a reader into a writer in two phases: the input, read block by block, then
 * blocks of silence for the tail. The tail either lasts a fixed time or ends once the wet level
 * has stayed below a floor for long enough. Each block, in both phases, goes through processBlock,
 * which measures input, output and wet peaks and can add a point to a timeline. A file-wide atomic
 * stop flag is checked before each block. The play head is attached for the whole render and
 * detached again at the end.
 */
#include "OfflineRenderer.h"

#include "FixedPlayHead.h"
#include "RenderError.h"

#include <atomic>
#include <cmath>

namespace
{
std::atomic<bool> stopRequested { false };

// The flag is set from a signal handler, where only lock-free atomics may be touched.
static_assert (std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

// Largest absolute sample over the first numChannels channels of the whole buffer.
float peakOf (const juce::AudioBuffer<float>& buffer, int numChannels)
{
    float peak = 0.0f;
    for (int channel = 0; channel < numChannels; ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return peak;
}

void throwIfStopRequested()
{
    if (stopRequested.load())
        throw RenderError ("interrupted");
}
} // namespace

OfflineRenderer::OfflineRenderer (juce::AudioProcessor& processorToRun, const ThrowEngine* engineToWatch, float outputTrim)
    : processor (processorToRun), engine (engineToWatch), outputGain (outputTrim)
{
}

void OfflineRenderer::requestStop() noexcept
{
    stopRequested.store (true);
}

// The buffer has at least two channels. It is cleared before every block because processBlock
// writes its output into it in place.
void OfflineRenderer::runSilence (juce::AudioProcessor& processor, int blockSize, int numBlocks)
{
    juce::AudioBuffer<float> silence (juce::jmax (2, processor.getTotalNumInputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < numBlocks; ++i)
    {
        silence.clear();
        processor.processBlock (silence, midi);
    }
}

// The input peak must be taken before processBlock, which overwrites the buffer with the output.
// MIDI is cleared after each call so that no events carry into the next block.
float OfflineRenderer::processBlock (juce::AudioBuffer<float>& buffer, int numInputChannels, juce::int64 startSample,
                                     RenderTimeline* timeline)
{
    const float inputPeak = peakOf (buffer, numInputChannels);
    processor.processBlock (buffer, midi);
    midi.clear();
    const float outputPeak = peakOf (buffer, 2);

    // Without the engine, the output is the wet alone once the input has ended.
    float wetPeak = outputPeak;
    // With a hosted plug-in, the wet peak is the output peak undone by the trim: an output peak of
    // 0.5 at a trim of 0.25 (-12 dB) gives 2.0. A zero trim leaves the output peak as it is.
    if (engine != nullptr)
        wetPeak = engine->getBlockWetPeak();
    else if (outputGain > 0.0f)
        wetPeak = outputPeak / outputGain;

    if (timeline != nullptr)
    {
        TimelinePoint point;
        point.startSample = startSample;
        point.numSamples = buffer.getNumSamples();
        point.inputDb = RenderTimeline::toDecibels (inputPeak);
        point.outputDb = RenderTimeline::toDecibels (outputPeak);
        // Wet, threshold and state are published only by the engine, so a hosted plug-in's points
        // keep their default values for them.
        if (engine != nullptr)
        {
            point.wetDb = RenderTimeline::toDecibels (wetPeak);
            point.thresholdDb = engine->getPublishedThreshold();
            point.state = engine->getPublishedState();
        }
        timeline->add (point);
    }

    return wetPeak;
}

OfflineRenderer::Result OfflineRenderer::render (juce::AudioFormatReader& input, juce::AudioFormatWriter& output,
                                                 const Settings& settings, ProgressBar& progress, RenderTimeline* timeline)
{
    const double sampleRate = input.sampleRate;
    const int numInputChannels = (int) input.numChannels;

    FixedPlayHead playHead (settings.bpm, sampleRate);
    processor.setPlayHead (&playHead);

    // The buffer always has two channels: a mono input fills the first, and the processor's
    // mono-in, stereo-out layout writes both.
    juce::AudioBuffer<float> buffer (2, settings.blockSize);

    Result result;
    result.inputSamples = input.lengthInSamples;
    juce::int64 position = 0;

    auto writeBlock = [&output, &buffer]
    {
        if (! output.writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            throw RenderError ("writing the output failed (is the disk full?)");
    };

    while (position < result.inputSamples)
    {
        throwIfStopRequested();
        const int numSamples = (int) juce::jmin ((juce::int64) settings.blockSize, result.inputSamples - position);
        // With the final argument true, the memory is kept when the block shrinks; only the last
        // input block and the last fixed-tail block are shorter.
        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();

        // The last two arguments choose which reader channels are used: the right channel only
        // when the file has more than one.
        if (! input.read (&buffer, 0, numSamples, position, true, numInputChannels > 1))
            throw RenderError ("reading the input failed at " + juce::String ((double) position / sampleRate, 3) + " s");

        playHead.setPosition (position);
        processBlock (buffer, numInputChannels, position, timeline);
        writeBlock();
        position += numSamples;
        progress.update (position);
    }

    // Fixed tail: exactly tailSeconds; auto tail: capped at kMaximumTailSeconds, 576000 samples at
    // 48000 Hz. The quiet run needs 24000 samples at that rate, and the floor is -90 dB, about
    // 3.2e-5 linear.
    const juce::int64 tailLimit = (juce::int64) std::llround ((settings.tailSeconds ? *settings.tailSeconds : kMaximumTailSeconds) * sampleRate);
    const juce::int64 quietNeeded = (juce::int64) std::llround (kTailQuietSeconds * sampleRate);
    const float floorGain = juce::Decibels::decibelsToGain (kTailFloorDb);
    juce::int64 quietRun = 0;

    // A fixed tail ends only at tailLimit, and a tail of 0 seconds runs no blocks at all. The auto
    // tail also ends after enough consecutive quiet samples.
    auto tailFinished = [&]
    {
        if (result.tailSamples >= tailLimit)
            return true;
        return ! settings.tailSeconds.has_value() && quietRun >= quietNeeded;
    };

    while (! tailFinished())
    {
        throwIfStopRequested();
        // Capped so the tail ends exactly at tailLimit instead of overshooting it by part of a
        // block.
        const int numSamples = (int) juce::jmin ((juce::int64) settings.blockSize, tailLimit - result.tailSamples);
        buffer.setSize (2, numSamples, false, false, true);
        buffer.clear();

        playHead.setPosition (position);
        const float wetPeak = processBlock (buffer, numInputChannels, position, timeline);
        writeBlock();

        // A single block at or above the floor restarts the count. At 48000 Hz with 512-sample
        // blocks, 47 quiet blocks in a row are needed, since 46 × 512 = 23552 falls short of
        // 24000.
        quietRun = wetPeak < floorGain ? quietRun + numSamples : 0;
        position += numSamples;
        result.tailSamples += numSamples;
        progress.update (position);
    }

    // The play head is a local, so the processor must not keep a pointer to it past this call.
    processor.setPlayHead (nullptr);
    progress.finish();

    if (timeline != nullptr)
    {
        timeline->inputSamples = result.inputSamples;
        if (engine != nullptr)
            timeline->throwsFired = engine->getThrowsFired();
    }

    result.wallSeconds = progress.getElapsedSeconds();
    return result;
}
