#pragma once

#include <array>
#include <cstdint>
#include <vector>

/** The clean house delay (delay type 0, "Clean Breakout"): turns the mono throw send into a stereo
    echo with a gliding delay time, a slow shallow wobble that opens the image (the right channel
    moves less than the left), a tone low-pass and a 130 Hz low cut inside the loop, soft-clipped
    cross-fed feedback, and a soft saturation on the output only.

    Plain C++ held by value. After prepare() nothing allocates, locks, throws or touches strings. */
class ThrowDelay
{
public:
    /** The Character controls and Escape that shape the clean delay, as the parameters' 0..100 values. */
    struct CharacterSettings
    {
        float charTone = 65.0f;      // loop low-pass, 3 kHz at 0 to 11 kHz at 100
        float charSat = 30.0f;       // output saturation, together with charAmount
        float charAmount = 20.0f;
        float escape = 40.0f;        // depth of the time wobble
    };

    /** Builds an unprepared delay with 8-sample lines, so that it is safe to run before prepare(). */
    ThrowDelay();

    /** Sizes both lines for 5 seconds at the sample rate, then resets. */
    void prepare (double newSampleRate);

    /** Clears the lines, filters and wobble phase; the next setParams() places the delay time straight on its target. */
    void reset() noexcept;

    /** Zeroes the lines and filter states but lets the delay glide and the wobble phase run on, so
        that a line skipped while silent comes back exactly where a running one would be. */
    void clearAudio() noexcept;

    /** One sample of a skipped, silent line: only the delay glide and the wobble phase move. */
    void advanceSilent() noexcept;

    /** `count` samples of advanceSilent(), to the same bits. */
    void advanceSilentBlock (int count) noexcept;

    /** The line length in samples: the longest stretch a sound can stay in it. */
    int32_t getLineLength() const noexcept { return size; }

    /** Per-block settings: delay time in ms, feedback amount (clamped to 0..0.9) and the character settings. */
    void setParams (float timeMs, float feedbackAmount, const CharacterSettings& character) noexcept;

    /** Runs one sample of the mono send into a stereo pair. */
    void process (float in, float& outL, float& outR) noexcept;

private:
    /** Linear interpolation at a position already wrapped into 0..size. */
    float readLine (const std::vector<float>& line, double position) const noexcept;

    /** The next wobbleGroup phases from modPhase on and their sines. */
    void fillWobble() noexcept;

    /** Brings a read position into 0..size. */
    double wrap (double position) const noexcept;

    double sampleRate = 44100.0;
    int32_t size = 8;                    // samples per line
    int32_t writePos = 0;
    float targetDelay = 4800.0f;         // samples
    double currentDelay = -1.0;          // gliding delay in samples; negative until the first update after a reset
    bool delaySettled = false;           // one more glide step would leave currentDelay as it is
    float glide = 0.001f;                // one-pole coefficient of the delay time, 80 ms time constant
    float feedback = 0.3f;
    float toneCoef = 0.5f;
    float lowCutCoef = 0.01f;
    float modDepth = 0.0f;               // wobble depth in samples
    float modPhase = 0.0f;               // cycles
    // The wobble's next phases and their sines, worked out four at a time; wobbleNext of wobbleGroup
    // means none is left, and anything that moves the phase from outside empties them.
    static constexpr int wobbleGroup = 4;
    std::array<float, wobbleGroup> wobblePhases {};
    std::array<float, wobbleGroup> wobbleSines {};
    int wobbleNext = wobbleGroup;
    float modStep = 0.35f / 44100.0f;    // 0.35 Hz
    float drive = 1.0f;
    float satMix = 0.0f;
    std::array<float, 2> lowState {};    // left, right
    std::array<float, 2> highState {};
    std::vector<float> bufferL;
    std::vector<float> bufferR;
};
