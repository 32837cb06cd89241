#pragma once

#include <cstdint>

/** One channel's band filter in the wet path: a low-pass followed by a high-pass, each a
    topology-preserving state-variable filter with resonance 0.65.

    Each filter, with g = tan(pi fc / fs) and R2 = 1 / resonance, is the bilinear image of
        low-pass  H(s) = 1 / (s^2 + R2 s + 1),  high-pass  H(s) = s^2 / (s^2 + R2 s + 1),
    with s normalised to the cutoff.

    Cutoffs are limited to 20..20000 Hz (low-pass) and 10..5000 Hz (high-pass), and never above
    0.45 x the sample rate so that the filters stay stable at 44.1 kHz and below. A filter's
    coefficients are recomputed only when its limited cutoff differs from the one last applied.

    Plain C++ held by value; after prepare() nothing allocates, locks or throws. */
class ChannelFilter
{
public:
    static constexpr float kResonance = 0.65f;
    static constexpr float kLowPassMinHz = 20.0f;
    static constexpr float kLowPassMaxHz = 20000.0f;
    static constexpr float kHighPassMinHz = 10.0f;
    static constexpr float kHighPassMaxHz = 5000.0f;
    /** No cutoff is applied above this fraction of the sample rate. */
    static constexpr double kMaxCutoffPerSampleRate = 0.45;

    /** Prepares both filters for the rate at 12000 Hz / 20 Hz with cleared states and nothing cached. */
    void prepare (double sampleRate);

    /** Prepares as prepare() does, then fixes the low-pass at 20000 Hz for the filter's life. */
    void prepareWithFixedLowPass (double sampleRate);

    /** Per block: applies both limited cutoffs, each only when it moved. */
    void setCutoffs (float lowPassHz, float highPassHz) noexcept;

    /** Per block: applies the limited low-pass cutoff when it moved. */
    void setLowPassCutoff (float lowPassHz) noexcept;

    /** Per block: applies the limited high-pass cutoff when it moved. */
    void setHighPassCutoff (float highPassHz) noexcept;

    /** One sample through the low-pass, then the high-pass. */
    float processSample (float input) noexcept
    {
        return highPass.step (lowPass.step (input).lowPass).highPass;
    }

    /** Clears both states and forgets the applied cutoffs so the next block applies them again; a fixed low-pass keeps its cutoff. */
    void reset() noexcept;

    /** Clears both states and keeps the applied cutoffs. */
    void clearState() noexcept;

    /** The low-pass cutoff last applied by a setter or fixed at prepare, -1 when none. */
    float getLastLowPassHz() const noexcept { return lastLowPassHz; }

    /** The high-pass cutoff last applied by a setter, -1 when none. */
    float getLastHighPassHz() const noexcept { return lastHighPassHz; }

    /** Number of coefficient recomputations made by the setters since prepare. */
    uint64_t getCutoffUpdateCount() const noexcept { return cutoffUpdateCount; }

    /** One section's coefficients: g = tan(pi fc / fs), g + R2 and h = 1 / (1 + R2 g + g^2). */
    struct Coefficients
    {
        float g, gPlusR2, h;
    };

    /** The coefficients the low-pass and the high-pass run with now. */
    Coefficients getLowPassCoefficients() const noexcept { return { lowPass.g, lowPass.gPlusR2, lowPass.h }; }
    Coefficients getHighPassCoefficients() const noexcept { return { highPass.g, highPass.gPlusR2, highPass.h }; }

private:
    /** Limits a cutoff to lowest..highest, then to at most maxCutoffHz. */
    float limitCutoff (float hz, float lowest, float highest) const noexcept;

    /** One topology-preserving state-variable filter: g = tan(pi fc / fs), R2 = 1 / resonance,
        h = 1 / (1 + R2 g + g^2); per sample
            yHP = h (x - s1 (g + R2) - s2);  yBP = g yHP + s1;  s1 = g yHP + yBP;
            yLP = g yBP + s2;  s2 = g yBP + yLP. */
    struct Section
    {
        struct Outputs
        {
            float lowPass, highPass;
        };

        /** Computes g and h for a cutoff at the rate, with the resonance fixed at kResonance. */
        void setCutoff (float hz, double sampleRate) noexcept;

        Outputs step (float input) noexcept
        {
            const float yHP = h * (input - s1 * gPlusR2 - s2);
            const float yBP = yHP * g + s1;
            s1 = yHP * g + yBP;
            const float yLP = yBP * g + s2;
            s2 = yBP * g + yLP;
            return { yLP, yHP };
        }

        float g = 0.0f, gPlusR2 = 0.0f, h = 1.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };

    double rate = 44100.0;
    Section lowPass;
    Section highPass;
    float lastLowPassHz = -1.0f;
    float lastHighPassHz = -1.0f;

    float maxCutoffHz = kLowPassMaxHz;
    uint64_t cutoffUpdateCount = 0;
};
