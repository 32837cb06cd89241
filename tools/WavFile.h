#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** A WAV file in memory, for the LV2 host, which links no audio library: reads 16-, 24- and
    32-bit integer and 32-bit float PCM, mono or stereo, plain or extensible; writes 32-bit float.
    Samples are kept per channel. */
class WavFile
{
public:
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;

    int numChannels() const noexcept { return (int) channels.size(); }
    std::int64_t numSamples() const noexcept { return channels.empty() ? 0 : (std::int64_t) channels.front().size(); }

    /** Reads a whole file; throws std::runtime_error saying what is wrong with it. */
    static WavFile read (const std::string& path);

    /** Writes 32-bit float samples into a hidden file beside the target and moves it into place
        once complete; throws std::runtime_error when it cannot, leaving no partial file. */
    void writeFloat (const std::string& path) const;
};
