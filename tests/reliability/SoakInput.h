#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/** Endless stereo inputs for long runs, rendered block by block. Each is deterministic for a
    given kind, sample rate and seed, so a fault found in a run can be replayed exactly. */
class SoakInput
{
public:
    enum class Kind
    {
        vocalLike,       // sung phrases and rests, about -10 dBFS at the loudest syllable
        bursts,          // noise and tone bursts of random length and level with random gaps
        dc,              // full-scale DC whose polarity flips every four seconds
        fullScaleNoise,  // independent white noise at full scale on each channel
        hotPeaks         // the vocal-like take driven to +24 dBFS, with +24 dBFS clicks on top
    };

    /** Samples reach this magnitude on the hot-peaks input: +24 dBFS. */
    static constexpr float kHotPeak = 15.85f;

    SoakInput (Kind kind, double sampleRate, uint32_t seed);

    /** Writes the next numSamples samples to both channels. */
    void render (float* left, float* right, int numSamples);

    /** Seconds rendered so far. */
    double secondsRendered() const noexcept { return static_cast<double> (position) / sampleRate; }

    static const char* nameOf (Kind kind) noexcept;

private:
    float nextNoise() noexcept;
    float nextBurstSample() noexcept;
    void startNextBurstOrGap() noexcept;

    Kind kind;
    double sampleRate;
    uint32_t noiseState;
    int64_t position = 0;

    // The vocal-like take loops over whole phrase cycles, so the loop point falls in a rest.
    std::vector<float> take;
    std::size_t takePosition = 0;

    // Bursts
    bool inBurst = false;
    bool burstIsTone = false;
    int burstRemaining = 0;
    int burstLength = 1;
    float burstLevel = 0.0f;
    double tonePhase = 0.0;
    double toneStep = 0.0;
};
