#pragma once

#include <array>

/** A stereo reverb behind the rack's type switch (the plate and the shimmer).

    Every space has the same four verbs: prepare() sizes its buffers for the rate and then resets,
    and is the only call that allocates; reset() clears all audio state (buffers, positions,
    filter states, phases) and keeps the parameters; setParams() takes one block's settings;
    process() runs one stereo sample. None of them locks, throws or touches strings. */
class ReverbSpace
{
public:
    /** Index of each entry of the ten-float settings array that setParams() reads. */
    enum ParamIndex : int
    {
        paramSize = 0,       // scale of the space, 0..1
        paramDecay,          // reverb time, 0..1
        paramPreDelayMs,     // pre-delay in ms
        paramBrightness,     // damping corner, 0..1 (higher is brighter)
        paramDiffusion,      // input diffusion, 0..1
        paramModulation,     // modulation amount, 0..1
        paramWidth,          // stereo width, 0..1 (0.5 leaves the image as it is)
        paramWetMix,         // wet share of the output, 0..1
        paramSpecialAmount,  // the space's own amount (the plate's input duck, the shimmer's octave amount)
        paramDriveDb,        // gain before the output saturation, dB
        numParams
    };

    /** One block's settings, in the order of ParamIndex. */
    using SpaceParams = std::array<float, numParams>;

    /** Spaces are owned by value; the destructor is virtual so a rack may also reach them through a base pointer. */
    virtual ~ReverbSpace() = default;

    /** Sizes every buffer for the sample rate, then resets. */
    virtual void prepare (double sampleRate) = 0;

    /** Clears all audio state and keeps the parameters. */
    virtual void reset() = 0;

    /** Reads the ten entries of `values` (ParamIndex order) and recomputes the derived values. */
    virtual void setParams (const float* values) = 0;

    /** Runs one stereo sample. */
    virtual void process (float inL, float inR, float& outL, float& outR) = 0;

protected:
    /** The output shaping the spaces put before their saturation: the low-mid cut on the middle
        (m += ((L + R) / 2 - m) c; L -= m; R -= m), the width (side scaled by 2 x width, so 0.5 leaves
        the image as it is) and a one-pole low-pass per channel (y += (x - y) c). */
    struct OutputShaping
    {
        float lowMidState = 0.0f;
        float lowPassLeft = 0.0f;
        float lowPassRight = 0.0f;

        void clear() noexcept { lowMidState = lowPassLeft = lowPassRight = 0.0f; }

        /** Shapes one stereo sample in place: on return the pair holds the two low-pass outputs. */
        void step (float& left, float& right, float lowCutCoef, float width, float lowPassCoef) noexcept
        {
            lowMidState += ((left + right) * 0.5f - lowMidState) * lowCutCoef;
            left -= lowMidState;
            right -= lowMidState;

            const auto mid = (left + right) * 0.5f;
            const auto side = (left - right) * width;
            left = mid + side;
            right = mid - side;

            lowPassLeft += (left - lowPassLeft) * lowPassCoef;
            lowPassRight += (right - lowPassRight) * lowPassCoef;
            left = lowPassLeft;
            right = lowPassRight;
        }
    };
};
