#pragma once

#include "dsp/delay/DelayKnob.h"
#include "dsp/delay/DelayMachine.h"
#include "dsp/delay/MachineParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

/** Shared pieces of the character delay machine tests: the parameter array the delay rack really
    sends a machine, mono runs as the rack drives them, test signals and measurements, and the two
    fixtures the machine tests are built on. */
namespace MachineTestKit
{
inline constexpr double sampleRate = 48000.0;
inline constexpr double twoPi = 6.283185307179586476925;

/** The rack's largest feedback amount into the Feedback entry. */
inline constexpr float rackMaxFeedback = 0.9f;

using ParamArray = std::array<float, DelayMachine::numParams>;

/** The array the delay rack hands a machine type: the block MachineParams builds from the type's
    delayKnobLayout at prepare, with the block's delay time and feedback amount applied as pushParams does. */
inline ParamArray rackArray (int type, float timeMs, float feedbackAmount)
{
    auto block = MachineParams::fromLayout (delayKnobLayout (type));
    block.applyTimeAndFeedback (timeMs, feedbackAmount);
    return block.values;
}

/** Index of the layout entry with this name in a machine type's layout, -1 if there is none. */
inline int entryIndex (int type, std::string_view name)
{
    const auto layout = delayKnobLayout (type);
    for (size_t i = 0; i < layout.size(); ++i)
        if (layout[i].name == name)
            return (int) i;
    return -1;
}

/** The rack's array with one named entry replaced (for variants such as Movement 0). */
inline ParamArray withEntry (ParamArray values, int type, std::string_view name, float value)
{
    const int index = entryIndex (type, name);
    if (index >= 0)
        values[(size_t) index] = value;
    return values;
}

/** The one-pole coefficient of a corner frequency: 1 - exp(-2 pi f / rate). */
inline double onePoleCoef (double frequency, double rate = sampleRate)
{
    return 1.0 - std::exp (-twoPi * frequency / rate);
}

struct StereoSignal
{
    std::vector<float> left, right;
};

/** Runs a mono signal through a machine the way the rack does: the same value into both inputs. */
inline StereoSignal runMono (DelayMachine& machine, const std::vector<float>& input)
{
    StereoSignal out { std::vector<float> (input.size()), std::vector<float> (input.size()) };
    for (size_t i = 0; i < input.size(); ++i)
        machine.process (input[i], input[i], out.left[i], out.right[i]);
    return out;
}

inline StereoSignal runSilence (DelayMachine& machine, size_t length)
{
    return runMono (machine, std::vector<float> (length, 0.0f));
}

inline size_t samplesOf (double seconds)
{
    return (size_t) std::lround (seconds * sampleRate);
}

/** Full-scale white noise from the 32-bit linear congruential generator, seeded apart from the machines' own. */
class NoiseSource
{
public:
    explicit NoiseSource (uint32_t seed = 12345u) : state (seed) {}

    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((int32_t) state * (1.0 / 2147483648.0));
    }

    std::vector<float> block (size_t length, float level = 1.0f)
    {
        std::vector<float> signal (length);
        for (auto& sample : signal)
            sample = level * next();
        return signal;
    }

private:
    uint32_t state;
};

/** `length` samples of white noise at `level` from a source with this seed. */
inline std::vector<float> noise (size_t length, float level, uint32_t seed)
{
    return NoiseSource (seed).block (length, level);
}

inline std::vector<float> impulse (size_t length, float level)
{
    std::vector<float> signal (length, 0.0f);
    signal[0] = level;
    return signal;
}

inline std::vector<float> constant (size_t length, float level)
{
    return std::vector<float> (length, level);
}

/** Index of the largest magnitude in begin..end. */
inline size_t peakIndex (const std::vector<float>& signal, size_t begin, size_t end)
{
    size_t best = begin;
    for (size_t i = begin; i < end; ++i)
        if (std::abs (signal[i]) > std::abs (signal[best]))
            best = i;
    return best;
}

/** Index of the largest magnitude in the whole signal. */
inline size_t peakIndex (const std::vector<float>& signal)
{
    return peakIndex (signal, 0, signal.size());
}

inline float peakLevel (const std::vector<float>& signal, size_t begin, size_t end)
{
    float largest = 0.0f;
    for (size_t i = begin; i < end; ++i)
        largest = std::max (largest, std::abs (signal[i]));
    return largest;
}

inline double rmsLevel (const std::vector<float>& signal, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) signal[i] * signal[i];
    return std::sqrt (sum / (double) std::max<size_t> (end - begin, 1));
}

/** What a long run of full-scale input showed. */
struct LongRun
{
    float largest = 0.0f;       // largest output magnitude on either channel
    bool allFinite = true;
    double lastSecondRms = 0.0; // both channels, over the run's last second
};

/** Runs full-scale noise through the machine for the given time, without storing the output. */
inline LongRun runFullScaleNoise (DelayMachine& machine, double seconds, uint32_t seed = 987654321u)
{
    NoiseSource noise (seed);
    const size_t length = samplesOf (seconds);
    const size_t lastSecond = length - std::min (length, samplesOf (1.0));
    LongRun run;
    double sum = 0.0;

    for (size_t i = 0; i < length; ++i)
    {
        const float in = noise.next();
        float outL = 0.0f, outR = 0.0f;
        machine.process (in, in, outL, outR);

        run.allFinite = run.allFinite && std::isfinite (outL) && std::isfinite (outR);
        run.largest = std::max ({ run.largest, std::abs (outL), std::abs (outR) });
        if (i >= lastSecond)
            sum += (double) outL * outL + (double) outR * outR;
    }

    run.lastSecondRms = std::sqrt (sum / (2.0 * (double) std::max<size_t> (length - lastSecond, 1)));
    return run;
}

/** Number of sign changes (from strictly negative to non-negative or back) in begin..end. */
inline int zeroCrossings (const std::vector<float>& signal, size_t begin, size_t end)
{
    int count = 0;
    for (size_t i = begin + 1; i < end; ++i)
        if ((signal[i - 1] < 0.0f) != (signal[i] < 0.0f))
            ++count;
    return count;
}

/** A machine at 48 kHz fed a rack array held in the fixture: entries are overridden by control name
    and the block's delay time and feedback amount put in when the array is sent, as the rack sends it
    once per block. */
template <typename Machine, int machineType>
class RackArrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        machine.prepare (sampleRate);
    }

    /** Overrides one entry of the rack's array, found by its control name. */
    void set (std::string_view name, float value)
    {
        const auto layout = delayKnobLayout (machineType);
        for (size_t i = 0; i < layout.size(); ++i)
            if (layout[i].name == name)
            {
                params.values[i] = value;
                return;
            }
        ADD_FAILURE() << "no control named " << name;
    }

    /** Puts the delay time (ms) and feedback amount into the array and hands it to the machine. */
    void send (float timeMs, float feedbackAmount)
    {
        params.applyTimeAndFeedback (timeMs, feedbackAmount);
        machine.setParams (params.values.data());
    }

    /** Back to the array the rack builds, and a cleared machine. */
    void restart()
    {
        params = MachineParams::fromLayout (delayKnobLayout (machineType));
        machine.reset();
    }

    /** Mix 0 passes noise through untouched; Duck 1 under a full-scale input silences the wet signal
        on both channels (20 ms, feedback 0.5). */
    void checkMixZeroIsDryAndFullDuckIsSilent()
    {
        const auto input = noise (4800, 0.5f, 777);

        set ("Mix", 0.0f);
        send (20.0f, 0.5f);
        auto out = runMono (machine, input);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (out.left[i], input[i]) << "sample " << i;

        restart();
        set ("Duck", 1.0f);
        send (20.0f, 0.5f);
        out = runMono (machine, std::vector<float> (4800, 1.0f));
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_EQ (out.left[i], 0.0f) << "sample " << i;
            ASSERT_EQ (out.right[i], 0.0f) << "sample " << i;
        }
    }

    MachineParams params = MachineParams::fromLayout (delayKnobLayout (machineType));
    Machine machine;
};

/** A prepared machine at 48 kHz fed whole arrays: the rack's for its type at a time and feedback
    (by default those the fixture was made with), or any other. */
template <typename Machine>
class RackSentMachineTest : public ::testing::Test
{
protected:
    RackSentMachineTest (int type, float defaultTimeMs, float defaultFeedback)
        : machineType (type), rackTimeMs (defaultTimeMs), rackFeedback (defaultFeedback)
    {
    }

    void SetUp() override { machine.prepare (sampleRate); }

    void applyRack() { applyRack (rackTimeMs, rackFeedback); }

    void applyRack (float timeMs, float feedbackAmount)
    {
        apply (rackArray (machineType, timeMs, feedbackAmount));
    }

    void apply (const ParamArray& values) { machine.setParams (values.data()); }

    /** The rack's array with one named entry changed. */
    ParamArray rackWith (std::string_view name, float value) const
    {
        return rackWith (name, value, rackTimeMs, rackFeedback);
    }

    ParamArray rackWith (std::string_view name, float value, float timeMs, float feedbackAmount) const
    {
        return withEntry (rackArray (machineType, timeMs, feedbackAmount), machineType, name, value);
    }

    const int machineType;
    const float rackTimeMs, rackFeedback;
    Machine machine;
};
} // namespace MachineTestKit
