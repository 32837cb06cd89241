#include "dsp/reverb/MonoSpaceSlot.h"
#include "dsp/reverb/ReverbSpace.h"
#include "dsp/reverb/VerbLine.h"
#include "dsp/reverb/VerbRack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double halfPi = 1.5707963267948966;
constexpr double sampleRate = 48000.0;
constexpr int fadeSamples = 2880;   // 60 ms at 48 kHz

/** Deterministic white noise in -amplitude..amplitude (32-bit linear congruential generator). */
class Noise
{
public:
    explicit Noise (float amplitudeToUse = 0.5f) : amplitude (amplitudeToUse) {}

    float operator()() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return amplitude * (static_cast<float> (state) / 2147483648.0f - 1.0f);
    }

private:
    uint32_t state = 12345u;
    float amplitude;
};

/** What a probe space has seen. Its output is the sum of its input since its last reset (left)
    and -0.5 times that (right), so a reset shows as a restart from silence. */
struct ProbeLog
{
    int prepares = 0;
    int resets = 0;
    int applies = 0;
    int runs = 0;
    double sum = 0.0;

    void run (float in, float& outL, float& outR) noexcept
    {
        ++runs;
        sum += in;
        outL = static_cast<float> (sum);
        outR = static_cast<float> (-0.5 * sum);
    }
};

/** A stereo space that records what the rack hands it. */
class ProbeStereoSpace final : public ReverbSpace
{
public:
    void prepare (double) override { ++log.prepares; }
    void reset() override
    {
        ++log.resets;
        log.sum = 0.0;
    }
    void setParams (const float* values) override
    {
        ++log.applies;
        std::copy (values, values + numParams, last.begin());
    }
    void process (float inL, float, float& outL, float& outR) override { log.run (inL, outL, outR); }

    ProbeLog log;
    SpaceParams last {};
};

/** A mono space that records the settings record the rack hands it. */
template <typename Settings>
class ProbeMonoSpace final : public MonoSpaceSlot<Settings>
{
public:
    void prepare (double) override { ++log.prepares; }
    void reset() override
    {
        ++log.resets;
        log.sum = 0.0;
    }
    void apply (const Settings& settings) override
    {
        ++log.applies;
        last = settings;
    }
    void process (float in, float& outL, float& outR) override { log.run (in, outL, outR); }

    ProbeLog log;
    Settings last {};
};

/** A rack whose five slots all hold probes. */
struct ProbedRack
{
    ProbedRack()
    {
        rack.bindStereoSpace (VerbRack::plateType, &plate);
        rack.bindStereoSpace (VerbRack::shimmerType, &shimmer);
        rack.bindBloomSpace (VerbRack::roomType, &room);
        rack.bindBloomSpace (VerbRack::darkType, &dark);
        rack.bindAirSpace (&air);
        rack.prepare (sampleRate);
    }

    /** The probe log of one type's slot. */
    const ProbeLog& logOf (int32_t type) const
    {
        const ProbeLog* logs[] { &plate.log, &shimmer.log, &room.log, &dark.log, &air.log };
        return *logs[type];
    }

    ProbeStereoSpace plate;
    ProbeStereoSpace shimmer;
    ProbeMonoSpace<BloomSettings> room;
    ProbeMonoSpace<BloomSettings> dark;
    ProbeMonoSpace<AirSettings> air;
    VerbRack rack;
};

/** Tolerance for a faded sum of two shares: the fade position is summed in float, so its weights carry
    errors of about 1e-5; a linear instead of an equal-power fade would be off by up to 0.2. */
double fadeTolerance (double shareA, double shareB)
{
    return 1.0e-4 * (1.0e-2 + std::abs (shareA) + std::abs (shareB));
}

void expectNearRelative (double actual, double expected, double relative, const char* what)
{
    EXPECT_NEAR (actual, expected, relative * std::abs (expected) + 1.0e-6) << what;
}
} // namespace

//==============================================================================
TEST (VerbLine, FractionalReadOfARampGivesExactValues)
{
    // 40 ramp values through a 16-sample line: the newest is 39, so a read at distance D returns 40 - D.
    VerbLine line;
    line.prepare (16);
    for (int n = 0; n < 40; ++n)
        line.write (static_cast<float> (n));

    for (float distance : { 1.0f, 1.25f, 2.5f, 7.75f, 8.5f, 12.5f, 15.0f })
        EXPECT_EQ (line.read (distance), 40.0f - distance) << "distance " << distance;

    EXPECT_EQ (line.readOldest(), 24.0f);
    EXPECT_EQ (line.tap (0), 39.0f);
    EXPECT_EQ (line.tap (9), 30.0f);
}

TEST (VerbLine, DistanceOneReturnsThePreviousInput)
{
    VerbLine line;
    line.prepare (5);
    Noise noise;
    float previous = 0.0f;
    for (int n = 0; n < 23; ++n)
    {
        EXPECT_EQ (line.read (1.0f), previous) << "sample " << n;
        previous = noise();
        line.write (previous);
    }
}

TEST (VerbLine, ReadsAnywhereGiveTheInterpolationAtTheExactPosition)
{
    // The read at any distance, wrapped into the buffer, against the interpolation worked out in
    // double at the exact position: whole and fractional distances, the ends of the range, a
    // distance of 0, and distances past the size or below 0, at every write position.
    constexpr int32_t size = 37;
    VerbLine line;
    line.prepare (size);
    std::vector<float> mirror (static_cast<std::size_t> (size), 0.0f);
    int32_t writePos = 0;
    Noise noise;

    const float distances[] { 0.0f, 0.25f, 1.0f, 1.0f + 1.0f / 1024.0f, 2.0f, 2.999999f, 3.0f, 17.3f, 1000.0f / 81.0f, 35.0f,
                              35.5f, 36.0f, 36.75f, 36.999996f, 37.0f, 40.5f, 80.25f, -0.5f, -3.0f, -40.25f };
    for (int n = 0; n < 3 * size; ++n)
    {
        const float value = noise();
        line.write (value);
        mirror[static_cast<std::size_t> (writePos)] = value;
        writePos = (writePos + 1) % size;

        for (const float distance : distances)
        {
            double position = static_cast<double> (writePos) - static_cast<double> (distance);
            while (position < 0.0)
                position += size;
            while (position >= size)
                position -= size;
            const auto index = static_cast<int32_t> (position);
            const auto fraction = static_cast<float> (position - index);
            const auto next = (index + 1) % size;
            const float expected = (1.0f - fraction) * mirror[static_cast<std::size_t> (index)] + fraction * mirror[static_cast<std::size_t> (next)];
            ASSERT_EQ (line.read (distance), expected) << "distance " << distance << ", write position " << writePos;
        }
    }
}

#if ROADFLARE_FAST_MATH_SSE
TEST (VerbLine, FourReadsAtOnceGiveTheBitsOfEachRead)
{
    // Four lines of different sizes and write positions, read together at distances inside and
    // outside 1..size (those take the one-line reads), against read() of each line.
    std::array<VerbLine, 4> lines;
    const int32_t sizes[] { 37, 64, 101, 1000 };
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i].prepare (sizes[i]);
    Noise noise;
    const float distances[] { 1.0f, 1.0f + 1.0f / 1024.0f, 2.5f, 2.999999f, 17.3f, 1000.0f / 81.0f, 35.75f, 36.999996f,
                              0.25f, 0.0f, 37.0f, 40.5f, -3.0f };

    for (int n = 0; n < 1100; ++n)
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (n % static_cast<int> (i + 1) == 0)   // the write positions drift apart
                lines[i].write (noise());

        for (const float distance : distances)
        {
            const float spread[4] { distance, distance * 1.5f, distance + 0.125f, std::max (distance, 1.0f) * 20.0f };
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, VerbLine::readFour (lines[0], lines[1], lines[2], lines[3],
                                                     _mm_setr_ps (spread[0], spread[1], spread[2], spread[3])));
            for (size_t i = 0; i < lines.size(); ++i)
                ASSERT_EQ (lanes[i], lines[i].read (spread[i])) << "line " << i << ", distance " << spread[i] << ", sample " << n;
        }
    }
}
#endif

TEST (VerbLine, StepsAtTheSetDelayGiveTheBitsOfAReadAtThatDistance)
{
    // delayStep() and allpassStep() split `delay` once per value; a twin line read at the same
    // distance on every sample must see the same bits, through changes of delay and a new size.
    VerbLine stepped;
    VerbLine twin;
    Noise noise;
    const float distances[] { 1.0f, 1.5f, 2.999f, 3.0f, 17.3f, 100.0f, 1000.0f / 3.0f, 1236.75f, 1238.0f, 1238.9f };

    for (const int32_t size : { 1242, 700 })
    {
        stepped.prepare (size);
        twin.prepare (size);
        stepped.gain = twin.gain = 0.6f;
        for (const float distance : distances)
        {
            if (distance >= static_cast<float> (size - 1))
                continue;
            stepped.delay = distance;
            for (int n = 0; n < 1500; ++n)
            {
                const float input = noise();
                const float expected = twin.read (distance);
                if (n % 2 == 0)
                {
                    twin.write (input);
                    ASSERT_EQ (stepped.delayStep (input), expected) << "size " << size << ", distance " << distance << ", sample " << n;
                }
                else
                {
                    const float output = expected - twin.gain * input;
                    twin.write (input + twin.gain * output);
                    ASSERT_EQ (stepped.allpassStep (input), output) << "size " << size << ", distance " << distance << ", sample " << n;
                }
            }
        }
    }
}

TEST (VerbLine, AllpassStepHasTheLatticeImpulseResponse)
{
    // y = d - g x, store x + g y: an impulse gives -g, then (1 - g^2) g^(k-1) every D samples.
    // With g = 0.5 and D = 3: -0.5 at 0, 0.75 at 3, 0.375 at 6, 0.1875 at 9.
    const std::vector<float> expected { -0.5f, 0.0f, 0.0f, 0.75f, 0.0f, 0.0f, 0.375f, 0.0f, 0.0f, 0.1875f, 0.0f, 0.0f };

    struct Case
    {
        const char* name;
        int32_t lineSize;
        bool fullLength;
    };
    for (const auto& testCase : { Case { "distance 3 in an 8-sample line", 8, false }, Case { "full-length 3-sample line", 3, true } })
    {
        VerbLine line;
        line.prepare (testCase.lineSize);
        line.gain = 0.5f;
        line.delay = 3.0f;
        for (std::size_t n = 0; n < expected.size(); ++n)
        {
            const float input = n == 0 ? 1.0f : 0.0f;
            const float output = testCase.fullLength ? line.fullLengthAllpassStep (input) : line.allpassStep (input);
            EXPECT_EQ (output, expected[n]) << testCase.name << ", sample " << n;
        }
    }
}

//==============================================================================
TEST (VerbRack, ControlsAreLimitedToTheirRanges)
{
    struct Case
    {
        float verbType, effectiveSize, verbPre, verbDamp;
        VerbRack::Controls expected;
    };
    const Case cases[] {
        { 0.0f, 0.45f, 15.0f, 55.0f, { 0, 0.45f, 15.0f, 0.55f } },
        { 2.9f, 1.0f, 0.0f, 100.0f, { 2, 1.0f, 0.5f, 1.0f } },
        { 4.0f, 1.05f, 250.0f, 0.0f, { 4, 1.0f, 250.0f, 0.0f } },
        { 7.0f, -0.2f, 400.0f, 130.0f, { 4, 0.0f, 250.0f, 1.0f } },
        { -1.5f, 0.3f, -10.0f, -5.0f, { 0, 0.3f, 0.5f, 0.0f } },
    };
    for (const auto& testCase : cases)
    {
        const auto controls = VerbRack::controlsFromParameters (testCase.verbType, testCase.effectiveSize, testCase.verbPre, testCase.verbDamp);
        EXPECT_EQ (controls.type, testCase.expected.type) << "verbType " << testCase.verbType;
        EXPECT_FLOAT_EQ (controls.spaceSize, testCase.expected.spaceSize) << "size " << testCase.effectiveSize;
        EXPECT_FLOAT_EQ (controls.preDelayMs, testCase.expected.preDelayMs) << "verbPre " << testCase.verbPre;
        EXPECT_FLOAT_EQ (controls.damping, testCase.expected.damping) << "verbDamp " << testCase.verbDamp;
    }
}

TEST (VerbRack, StereoAndAirSpacesGetTheirSettings)
{
    using Params = ReverbSpace::SpaceParams;
    struct Case
    {
        float size, preDelayMs, damping;
        Params plate, shimmer;
        AirSettings air;
    };
    const Case cases[] {
        { 0.0f, 0.5f, 0.0f,
          { 0.3f, 0.2f, 0.5f, 0.15f, 0.85f, 0.2f, 0.5f, 1.0f, 0.0f, 0.0f },
          { 0.45f, 0.3f, 0.5f, 0.15f, 0.75f, 0.3f, 0.5f, 1.0f, 0.35f, 0.0f },
          { 0.0f, 0.1f, 0.0f, 0.5f, 240.0f } },
        { 0.55f, 60.0f, 0.55f,
          { 0.5475f, 0.541f, 60.0f, 0.5625f, 0.85f, 0.2f, 0.5f, 1.0f, 0.0f, 0.0f },
          { 0.6425f, 0.5475f, 60.0f, 0.5625f, 0.75f, 0.3f, 0.5f, 1.0f, 0.35f, 0.0f },
          { 0.55f, 0.54f, 0.55f, 60.0f, 240.0f } },
        // The plate caps the pre-delay at 118 ms, the shimmer at 148 ms; the air takes all of it.
        { 1.0f, 250.0f, 1.0f,
          { 0.75f, 0.82f, 118.0f, 0.9f, 0.85f, 0.2f, 0.5f, 1.0f, 0.0f, 0.0f },
          { 0.8f, 0.75f, 148.0f, 0.9f, 0.75f, 0.3f, 0.5f, 1.0f, 0.35f, 0.0f },
          { 1.0f, 0.9f, 1.0f, 250.0f, 240.0f } },
    };

    for (const auto& testCase : cases)
    {
        ProbedRack probed;
        for (const auto type : { VerbRack::plateType, VerbRack::shimmerType, VerbRack::airType })
        {
            probed.rack.selectType (type);
            probed.rack.pushParams (testCase.size, testCase.preDelayMs, testCase.damping);
        }

        for (int i = 0; i < ReverbSpace::numParams; ++i)
        {
            EXPECT_FLOAT_EQ (probed.plate.last[static_cast<std::size_t> (i)], testCase.plate[static_cast<std::size_t> (i)]) << "plate entry " << i << ", size " << testCase.size;
            EXPECT_FLOAT_EQ (probed.shimmer.last[static_cast<std::size_t> (i)], testCase.shimmer[static_cast<std::size_t> (i)]) << "shimmer entry " << i << ", size " << testCase.size;
        }
        const auto& air = probed.air.last;
        EXPECT_FLOAT_EQ (air.roomSize, testCase.air.roomSize);
        EXPECT_FLOAT_EQ (air.decay, testCase.air.decay);
        EXPECT_FLOAT_EQ (air.damping, testCase.air.damping);
        EXPECT_FLOAT_EQ (air.preDelayMs, testCase.air.preDelayMs);
        EXPECT_FLOAT_EQ (air.inputLowCutHz, testCase.air.inputLowCutHz);
    }
}

TEST (VerbRack, RoomAndDarkGetTheirSettings)
{
    struct Case
    {
        int32_t type;
        float size, damping, preDelayMs;
        float dampingHz, inputLowPassHz;
        std::array<float, 4> lineDelayMs;
        double reverbSeconds;
    };
    const std::array<float, 4> shortest { 18.3f, 21.78f, 24.54f, 26.58f };
    const std::array<float, 4> longest { 54.9f, 65.34f, 73.62f, 79.74f };
    const Case cases[] {
        { VerbRack::roomType, 0.0f, 0.0f, 0.5f, 3300.0f, 15000.0f, shortest, 0.4 },
        { VerbRack::roomType, 1.0f, 1.0f, 250.0f, 14850.0f, 15000.0f, longest, 5.951893 },
        { VerbRack::roomType, 1.6f, 1.0f, 250.0f, 14850.0f, 15000.0f, longest, 5.951893 },
        { VerbRack::darkType, 0.0f, 0.0f, 0.5f, 1400.0f, 8000.0f, shortest, 0.52 },
        { VerbRack::darkType, 1.0f, 1.0f, 250.0f, 4760.0f, 8000.0f, longest, 7.737460 },
    };

    for (const auto& testCase : cases)
    {
        ProbedRack probed;
        probed.rack.selectType (testCase.type);
        probed.rack.pushParams (testCase.size, testCase.preDelayMs, testCase.damping);
        const auto& settings = testCase.type == VerbRack::roomType ? probed.room.last : probed.dark.last;

        expectNearRelative (settings.dampingHz, testCase.dampingHz, 1.0e-5, "damping corner");
        EXPECT_FLOAT_EQ (settings.inputHighPassHz, 120.0f);
        EXPECT_FLOAT_EQ (settings.inputLowPassHz, testCase.inputLowPassHz);
        EXPECT_FLOAT_EQ (settings.modDepthMs, 0.8f);
        EXPECT_FLOAT_EQ (settings.preDelayMs, testCase.preDelayMs);

        double meanDelaySeconds = 0.0;
        for (std::size_t i = 0; i < 4; ++i)
        {
            expectNearRelative (settings.lineDelayMs[i], testCase.lineDelayMs[i], 1.0e-5, "line delay");
            meanDelaySeconds += 0.25e-3 * settings.lineDelayMs[i];
        }

        // The loop gain loses 60 dB over the reverb time, and never exceeds 0.985.
        const double passes = testCase.reverbSeconds / meanDelaySeconds;
        expectNearRelative (std::pow (settings.feedbackGain, passes), 1.0e-3, 1.0e-3, "loop loss over T");
        EXPECT_LE (settings.feedbackGain, 0.985f);
    }
}

TEST (VerbRack, EachTypeIsTrimmedToTheCommonLoudness)
{
    const float expectedTrim[] { 1.0f, 1.35f, 1.41f, 2.0f, 0.6f };
    for (int32_t type = 0; type < VerbRack::numTypes; ++type)
    {
        ProbedRack probed;
        probed.rack.selectType (type);
        float outL = 0.0f;
        float outR = 0.0f;
        for (int n = 0; n < 2 * fadeSamples; ++n)
            probed.rack.process (1.0f, outL, outR);

        const auto spaceOutput = static_cast<float> (probed.logOf (type).sum);
        EXPECT_FLOAT_EQ (outL, expectedTrim[type] * spaceOutput) << "type " << type;
        EXPECT_FLOAT_EQ (outR, expectedTrim[type] * -0.5f * spaceOutput) << "type " << type;
    }
}

//==============================================================================
TEST (VerbRack, CrossFadeStartsTheNewSpaceFromSilenceAndWeighsBothWithSinAndCos)
{
    // `rack` switches from the plate to a probe and back; `reference` keeps the plate running
    // and is reset where `rack` reselects the plate, so its output is what the plate should give.
    ProbeStereoSpace probe;
    VerbRack rack;
    rack.bindStereoSpace (VerbRack::shimmerType, &probe);
    VerbRack reference;
    for (auto* each : { &rack, &reference })
    {
        each->prepare (sampleRate);
        each->pushParams (0.55f, 20.0f, 0.6f);
    }

    Noise noise;
    float outL, outR, plateL, plateR;
    for (int n = 0; n < 9600; ++n)
    {
        const float send = noise();
        rack.process (send, outL, outR);
        reference.process (send, plateL, plateR);
        ASSERT_EQ (outL, plateL);
        ASSERT_EQ (outR, plateR);
    }
    EXPECT_EQ (probe.log.runs, 0);

    // Runs a switch for twice the fade time; the probe's share is 1.35 x its running sum.
    double probeSum = 0.0;
    const auto runSwitch = [&] (bool towardsProbe)
    {
        int fadeLength = -1;
        for (int n = 0; n < 2 * fadeSamples; ++n)
        {
            const float send = noise();
            probeSum += send;
            rack.process (send, outL, outR);
            reference.process (send, plateL, plateR);

            const double angle = std::min (static_cast<double> (n) / fadeSamples, 1.0) * halfPi;
            const double probeWeight = 1.35 * (towardsProbe ? std::sin (angle) : std::cos (angle));
            const double plateWeight = towardsProbe ? std::cos (angle) : std::sin (angle);
            const double expectedL = plateWeight * plateL + probeWeight * probeSum;
            const double expectedR = plateWeight * plateR - 0.5 * probeWeight * probeSum;
            ASSERT_NEAR (outL, expectedL, fadeTolerance (plateL, probeSum)) << "sample " << n;
            ASSERT_NEAR (outR, expectedR, fadeTolerance (plateR, probeSum)) << "sample " << n;

            if (fadeLength < 0 && rack.getFadingType() < 0)
                fadeLength = n + 1;
        }
        EXPECT_NEAR (fadeLength, fadeSamples, 1);
    };

    // Plate to probe: the probe starts from silence.
    const int resetsBefore = probe.log.resets;
    rack.selectType (VerbRack::shimmerType);
    EXPECT_EQ (probe.log.resets, resetsBefore + 1);
    runSwitch (true);
    EXPECT_FLOAT_EQ (outL, static_cast<float> (1.35 * probeSum));   // the plate's share is gone

    // Probe back to plate: the plate starts from silence, the probe stops once the fade ends.
    rack.selectType (VerbRack::plateType);
    reference.resetActive();
    const int runsAtSwitch = probe.log.runs;
    runSwitch (false);
    EXPECT_NEAR (probe.log.runs - runsAtSwitch, fadeSamples, 1);
    EXPECT_EQ (outL, plateL);
    EXPECT_EQ (outR, plateR);
}

TEST (VerbRack, SecondSwitchWithinTheFadeRestartsItBetweenTheLastTwoTypes)
{
    ProbedRack probed;   // probes in every slot; the plate's probe is the first active space
    auto& rack = probed.rack;
    rack.pushParams (0.4f, 20.0f, 0.5f);

    Noise noise;
    float outL, outR;
    for (int n = 0; n < 4800; ++n)
        rack.process (noise(), outL, outR);

    rack.selectType (VerbRack::shimmerType);
    double shimmerSum = 0.0;
    for (int n = 0; n < 1000; ++n)
    {
        const float send = noise();
        shimmerSum += send;
        rack.process (send, outL, outR);
    }

    // Second switch, 1000 samples into the fade: the plate drops out at once, the air starts from silence,
    // and the fade between shimmer and air runs from 0 for a full 60 ms.
    rack.selectType (VerbRack::airType);
    const int plateRuns = probed.plate.log.runs;
    const int shimmerRuns = probed.shimmer.log.runs;
    double airSum = 0.0;
    for (int n = 0; n < 2 * fadeSamples; ++n)
    {
        if (n == 500)
        {
            // Both sounding spaces follow the controls during the fade.
            rack.pushParams (0.8f, 30.0f, 0.2f);
            EXPECT_FLOAT_EQ (probed.air.last.roomSize, 0.8f);
            EXPECT_FLOAT_EQ (probed.shimmer.last[ReverbSpace::paramSize], 0.45f + 0.35f * 0.8f);
        }
        const float send = noise();
        airSum += send;
        shimmerSum += n < fadeSamples ? send : 0.0f;
        rack.process (send, outL, outR);

        const double angle = std::min (static_cast<double> (n) / fadeSamples, 1.0) * halfPi;
        const double expectedL = 0.6 * std::sin (angle) * airSum + 1.35 * std::cos (angle) * shimmerSum;
        ASSERT_NEAR (outL, expectedL, fadeTolerance (airSum, shimmerSum)) << "sample " << n;
    }
    EXPECT_EQ (probed.plate.log.runs, plateRuns);
    EXPECT_NEAR (probed.shimmer.log.runs - shimmerRuns, fadeSamples, 1);
    EXPECT_EQ (probed.air.log.resets, 2);   // once in prepare, once on selection
}

TEST (VerbRack, ResetActiveEndsTheFadeAndClearsBothSpaces)
{
    ProbedRack probed;
    auto& rack = probed.rack;
    float outL, outR;
    for (int n = 0; n < 100; ++n)
        rack.process (1.0f, outL, outR);

    rack.selectType (VerbRack::darkType);
    for (int n = 0; n < 100; ++n)
        rack.process (1.0f, outL, outR);

    const int plateResets = probed.plate.log.resets;
    const int darkResets = probed.dark.log.resets;
    rack.resetActive();
    EXPECT_EQ (rack.getFadingType(), -1);
    EXPECT_EQ (probed.plate.log.resets, plateResets + 1);
    EXPECT_EQ (probed.dark.log.resets, darkResets + 1);

    // Only the dark space sounds now, from silence: its output after n ones is n, trimmed by 2.
    const int plateRuns = probed.plate.log.runs;
    for (int n = 1; n <= 10; ++n)
    {
        rack.process (1.0f, outL, outR);
        EXPECT_FLOAT_EQ (outL, 2.0f * static_cast<float> (n));
    }
    EXPECT_EQ (probed.plate.log.runs, plateRuns);
}

TEST (VerbRack, SilenceIntoAFreshlyResetRackIsExactlySilentForEveryType)
{
    for (int32_t type = 0; type < VerbRack::numTypes; ++type)
    {
        VerbRack rack;
        rack.prepare (sampleRate);
        rack.selectType (type);
        rack.pushParams (1.0f, 250.0f, 1.0f);

        float outL, outR;
        for (int n = 0; n < 4800; ++n)
        {
            rack.process (0.0f, outL, outR);
            ASSERT_EQ (outL, 0.0f) << "type " << type << ", fresh, sample " << n;
            ASSERT_EQ (outR, 0.0f) << "type " << type << ", fresh, sample " << n;
        }

        Noise noise;
        for (int n = 0; n < 9600; ++n)
            rack.process (noise(), outL, outR);

        rack.resetActive();
        for (int n = 0; n < 24000; ++n)
        {
            rack.process (0.0f, outL, outR);
            ASSERT_EQ (outL, 0.0f) << "type " << type << ", after reset, sample " << n;
            ASSERT_EQ (outR, 0.0f) << "type " << type << ", after reset, sample " << n;
        }
    }
}
