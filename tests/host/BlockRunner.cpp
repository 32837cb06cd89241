/*
 * Drives a prepared instance the way a host's callback does. Block sizes are either fixed or drawn
 * from a fixed-seed generator. Inputs are filled from a looped vocal render or left at zero.
 * Finiteness, per-channel peaks and energy of the output are accumulated, and a followed play head
 * is moved on after each block.
 */
#include "BlockRunner.h"

#include "tests/support/VocalLikeSignal.h"

#include <cmath>

BlockRunner::BlockRunner (juce::AudioPluginInstance& p, double rate, int maxBlock, int block, int ins, int outs)
    : plugin (p), sampleRate (rate), maxBlockSize (maxBlock), blockSize (block), inputChannels (ins), outputChannels (outs),
      vocal (VocalLikeSignal().render (rate, 7.0)),
      buffer (juce::jmax (ins, outs), maxBlock)
{
}

OutputStats BlockRunner::run (double seconds, Input input)
{
    OutputStats stats;
    stats.channelPeaks.assign ((size_t) outputChannels, 0.0f);
    // With 0.5 s at 48000 Hz the total is 24000 samples. Fixed 512-sample blocks give 46 full
    // blocks and a last one of 448, because each size is clamped to what remains.
    const auto total = (long long) std::llround (seconds * sampleRate);
    std::uniform_int_distribution<int> varying (1, maxBlockSize);

    while (stats.samples < total)
    {
        const int size = (int) juce::jmin ((long long) (blockSize > 0 ? blockSize : varying (random)), total - stats.samples);

        // Clearing before each block keeps silence at zero and leaves channels with no input, such
        // as the second output of mono to stereo, free of stale samples.
        buffer.clear();
        for (int c = 0; c < inputChannels && input == Input::vocal; ++c)
        {
            auto* channel = buffer.getWritePointer (c);
            for (int i = 0; i < size; ++i)
                channel[i] = vocal[(vocalPosition + (size_t) i) % vocal.size()];
        }
        if (input == Input::vocal)
            vocalPosition = (vocalPosition + (size_t) size) % vocal.size();

        // The host hands over exactly `size` samples: a buffer that refers to the front of its own.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), size);
        plugin.processBlock (block, midi);
        if (following != nullptr)
            following->advance (size);

        for (int c = 0; c < outputChannels; ++c)
        {
            const auto* channel = block.getReadPointer (c);
            for (int i = 0; i < size; ++i)
            {
                // A non-finite sample only clears allFinite and is kept out of the peaks and
                // energy.
                if (! std::isfinite (channel[i]))
                    stats.allFinite = false;
                else
                {
                    stats.channelPeaks[(size_t) c] = juce::jmax (stats.channelPeaks[(size_t) c], std::abs (channel[i]));
                    stats.energy += (double) channel[i] * channel[i];
                }
            }
        }
        stats.samples += size;
    }

    for (const auto peak : stats.channelPeaks)
        stats.peak = juce::jmax (stats.peak, peak);
    return stats;
}
