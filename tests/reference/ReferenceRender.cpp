/*
 * Runs one factory route through a fresh processor, block by block, on the vocal-like phrases
 * followed by silence, and keeps every kDecimation-th stereo frame. framesPerRoute gives the
 * number of frames renderRoute keeps, so callers can size and check what is stored.
 */
#include "ReferenceRender.h"

#include "plugin/PluginProcessor.h"
#include "tests/support/VocalLikeSignal.h"

int ReferenceRender::framesPerRoute()
{
    const int totalSamples = static_cast<int> (kSeconds * kSampleRate);
    // Rounds up, because frame 0 is always kept: 10 s at 48 kHz is 480000 samples, and 480000 / 32
    // gives exactly 15000, while 480001 samples would give 15001.
    return (totalSamples + kDecimation - 1) / kDecimation;
}

std::vector<float> ReferenceRender::renderRoute (int route)
{
    RoadflareProcessor processor;
    processor.applyPreset (route);
    processor.prepareToPlay (kSampleRate, kBlockSize);

    const auto vocal = VocalLikeSignal {}.render (kSampleRate, kVocalSeconds);
    const int totalSamples = static_cast<int> (kSeconds * kSampleRate);

    std::vector<float> kept;
    kept.reserve (static_cast<size_t> (2 * framesPerRoute()));

    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < totalSamples; start += kBlockSize)
    {
        // The last block can be short: 480000 / 512 = 937.5, so the final block holds 256 samples.
        const int length = std::min (kBlockSize, totalSamples - start);
        // Shrinks the buffer to the real length while keeping its storage, so processBlock sees
        // the true block size.
        buffer.setSize (2, length, false, false, true);
        for (int i = 0; i < length; ++i)
        {
            const auto position = static_cast<size_t> (start + i);
            // Once the 5.5 s vocal (264000 samples) runs out, zeros are fed so the tails can die
            // away.
            const float sample = position < vocal.size() ? vocal[position] : 0.0f;
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
        }

        processor.processBlock (buffer, midi);

        for (int i = 0; i < length; ++i)
        {
            // Decimation uses the absolute sample index, so the kept frames do not depend on where
            // blocks start. Sample 512 is index 0 of block 1 and is kept because 512 % 32 == 0.
            if ((start + i) % kDecimation == 0)
            {
                kept.push_back (buffer.getSample (0, i));
                kept.push_back (buffer.getSample (1, i));
            }
        }
    }
    return kept;
}
