#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** A very short, randomly wandering stereo delay that imitates an unsteady converter clock.

    Each channel has a fixed 1.5 ms tap and a wandering tap whose delay ramps in straight lines
    from one random target (within +/- depth around 1.5 ms, limited to 1 sample .. 4 ms) to the
    next, a new target every interval. The output blends the two taps; the blend glides to its
    target with a one-pole. Each channel's random targets come from its own 32-bit linear
    congruential generator, restarted from a fixed seed on every reset.

    Plain C++ held by value. After prepare() nothing allocates, locks, throws or touches strings. */
class JitterEngine
{
public:
    /** Builds an engine sized for 44.1 kHz, so that it is safe to run before prepare(). */
    JitterEngine();

    /** Sizes both lines for 4 ms at the sample rate, then resets. */
    void prepare (double newSampleRate);

    /** Clears the lines and the wandering offsets, restarts the random targets and puts the blend on its target. */
    void reset() noexcept;

    /** Per-block settings: wander depth in samples (below 0.0001 the wander settles back to 0),
        samples between random targets (at least 1), and the wandering tap's share of the output (clamped to 0..1). */
    void setParams (float depthSamples, int32_t intervalSamples, float wetAmount) noexcept;

    /** Runs one sample of a channel (0 left, 1 right); call the left channel first in each sample. */
    float processSample (int channel, float input) noexcept;

    /** processSample() of the left channel, then the right, in place, to the same bits; with SSE
        the four reads of the pair go at once. */
    void processPair (float& left, float& right) noexcept;

    /** The fixed tap's delay in samples (1.5 ms). */
    float getBaseDelay() const noexcept { return baseDelay; }
    /** The longest delay of the wandering tap in samples (4 ms). */
    float getMaxDelay() const noexcept { return maxDelay; }
    /** Wander depth in samples. */
    float getDepth() const noexcept { return depth; }
    /** Samples between random targets. */
    int32_t getInterval() const noexcept { return interval; }
    /** The wandering tap's share of the output that the blend glides to. */
    float getWetTarget() const noexcept { return wetTarget; }
    /** Whether the wandering tap moves; when it does not, its offset settles back to 0. */
    bool isEnabled() const noexcept { return enabled; }

private:
    struct Channel
    {
        std::vector<float> line;
        int32_t writePos = 0;
        float offset = 0.0f;             // samples around the fixed tap
        float target = 0.0f;
        float step = 0.0f;               // per-sample ramp towards the target
        int32_t countdown = 1;
        uint32_t seed = 0;
    };

    /** Sizes the lines and derived delays for a sample rate and clears them. */
    void resize (double newSampleRate);

    /** The steps of processSample() before its reads: the write, the wander's ramp and, for the
        left channel, the blend's glide. Returns where the input went. */
    int32_t writeAndMove (int channelIndex, float input) noexcept;

    /** The wandering tap's delay, limited to 1 sample .. maxDelay. */
    float wanderDelay (const Channel& channel) const noexcept;

    /** Linear interpolation at a position already wrapped into 0..size. */
    float readLine (const std::vector<float>& line, double position) const noexcept;

    double sampleRate = 44100.0;
    float baseDelay = 0.0f;              // samples
    float maxDelay = 0.0f;               // samples
    int32_t size = 0;                    // samples per line

    bool enabled = false;
    float depth = 0.0f;                  // samples
    int32_t interval = 800;              // samples
    float wetSmoothed = 1.0f;
    float wetTarget = 1.0f;

    std::array<Channel, 2> channels;
};
