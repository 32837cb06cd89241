#pragma once

/** One character delay machine (delay types 1 to 6).

    Every machine has the same four verbs, so the delay rack can switch between them at run
    time: prepare() sizes the buffers for a sample rate and clears them, reset() clears the audio
    state and keeps the parameters, setParams() takes the block's parameter array and recomputes
    the derived coefficients, process() runs one stereo sample. After prepare() nothing allocates,
    locks, throws or touches strings. */
class DelayMachine
{
public:
    /** Number of floats in the parameter array handed to setParams(). */
    static constexpr int numParams = 10;

    virtual ~DelayMachine() = default;

    /** Sizes the buffers for the sample rate, then resets. */
    virtual void prepare (double sampleRate) = 0;

    /** Clears buffers, filters, positions and modulators; the parameters stay. */
    virtual void reset() noexcept = 0;

    /** Reads the numParams values of the machine's parameter array and recomputes its coefficients. */
    virtual void setParams (const float* values) noexcept = 0;

    /** Runs one stereo sample. */
    virtual void process (float inL, float inR, float& outL, float& outR) noexcept = 0;
};
