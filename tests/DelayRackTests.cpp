/*
 * Tests the delay rack's input helpers (delayTimeMs and effectiveFeedback), the MachineParams
 * arrays built from knob layouts, and DelayRack's type switching. The fixture fills slots 1 and up
 * with recording machines that each play a fixed stereo value and count their prepare, reset,
 * setParams and process calls, while slot 0 stays the rack's own clean delay. Tests push a time
 * and feedback, step the rack one sample at a time, and compare the output with the trimmed fixed
 * values. During a 60 ms switch they compare it with an equal-power cos/sin blend: exactly where
 * only one type sounds, and within 1e-4 during the fade.
 */
#include "dsp/delay/DelayRack.h"
#include "dsp/delay/DelayRackInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
// Used to map the fade position 0..1 onto a quarter cycle, so the falling cos and rising sin gains
// keep cos² + sin² = 1.
constexpr double halfPi = 1.57079632679489661923;
constexpr int fadeLength = 2646;     // 60 ms at 44.1 kHz

struct Sample
{
    float left = 0.0f, right = 0.0f;
};

/** A character machine that plays a fixed stereo value and records how the rack drives it. */
class RecordingMachine final : public DelayMachine
{
public:
    // The count of prepares starts at one from the fixture constructor, so a second prepare() in a
    // test shows as 2.
    void prepare (double newSampleRate) override { preparedRate = newSampleRate; ++prepares; }
    void reset() noexcept override { ++resets; }

    // Copies the rack's whole array; the comparisons with ten-entry arrays below only compile
    // while numParams is 10.
    void setParams (const float* values) noexcept override
    {
        std::copy (values, values + numParams, received.begin());
        ++updates;
    }

    // The input is only recorded and the output is constant, so the rack's output for this type is
    // exactly its trim times the fixed value.
    void process (float inL, float inR, float& outL, float& outR) noexcept override
    {
        lastInput = { inL, inR };
        outL = output.left;
        outR = output.right;
        ++processed;
    }

    Sample output;
    double preparedRate = 0.0;
    // The counters show which machines the rack touched: updates counts setParams calls, processed
    // counts process calls.
    int prepares = 0, resets = 0, updates = 0, processed = 0;
    Sample lastInput;
    std::array<float, numParams> received {};
};

/** A rack with a recording machine in every slot, each playing its own value. */
class DelayRackTest : public testing::Test
{
protected:
    // Type t plays (0.1t, -0.07t), e.g. type 3 plays (0.3, -0.21), so every machine's contribution
    // is distinct. prepare() runs after setMachine, so the rack prepares these machines.
    DelayRackTest()
    {
        for (int type = 1; type < DelayRack::numTypes; ++type)
        {
            machines[(size_t) type].output = { 0.1f * (float) type, -0.07f * (float) type };
            rack.setMachine (type, &machines[(size_t) type]);
        }
        rack.prepare (sampleRate);
    }

    // The defaults match the stock 375 ms time and 0.4 feedback.
    void push (float timeMs = 375.0f, float feedbackAmount = 0.4f)
    {
        rack.pushParams (timeMs, feedbackAmount, ThrowDelay::CharacterSettings {});
    }

    Sample step (float send = 0.25f)
    {
        Sample out;
        rack.process (send, out.left, out.right);
        return out;
    }

    /** Selects a type and runs until its cross-fade is over. */
    void settleOn (int type)
    {
        rack.selectType (type);
        push();
        // fadeLength + 2 steps: the first step after selectType still plays only the old type, the
        // next fadeLength steps blend, and one more plays the new type alone.
        for (int i = 0; i <= fadeLength + 1; ++i)
            step();
    }

    /** What a machine type gives on its own, trimmed. */
    Sample alone (int type) const
    {
        const auto& machine = machines[(size_t) type];
        // kTrim scales each machine type's output; the clean delay in slot 0 is compared
        // untrimmed.
        const auto trim = DelayRack::kTrim[(size_t) type];
        return { trim * machine.output.left, trim * machine.output.right };
    }

    RecordingMachine& machine (int type) { return machines[(size_t) type]; }

    std::array<RecordingMachine, DelayRack::numTypes> machines;    // slot 0 unused
    DelayRack rack;
};

/** The equal-power blend at a point of the 60 ms cross-fade. */
Sample blend (Sample fading, Sample rising, int samplesIntoFade)
{
    // The position runs from 0 at the switch to 1 at 2646 samples; halfway, at 1323, both gains
    // are cos(π/4) ≈ 0.707.
    const double position = samplesIntoFade / (0.06 * sampleRate);
    const auto falling = (float) std::cos (position * halfPi), risingGain = (float) std::sin (position * halfPi);
    return { fading.left * falling + rising.left * risingGain, fading.right * falling + rising.right * risingGain };
}

void expectSame (Sample actual, Sample expected, int sample)
{
    EXPECT_EQ (actual.left, expected.left) << "sample " << sample;
    EXPECT_EQ (actual.right, expected.right) << "sample " << sample;
}

void expectNear (Sample actual, Sample expected, int sample)
{
    // The blend here is computed in double, so fade samples get a 1e-4 tolerance while pure-old
    // and pure-new samples use expectSame.
    EXPECT_NEAR (actual.left, expected.left, 1.0e-4f) << "sample " << sample;
    EXPECT_NEAR (actual.right, expected.right, 1.0e-4f) << "sample " << sample;
}
} // namespace

//==============================================================================
TEST (DelayRackInputs, DelayTimeFollowsTheNoteTableAndTheTempoWithin20To4000Ms)
{
    // delaySync indexes a note table truncated to an integer, and 9 and above mean free time in
    // delayMs; e.g. "1/8." at 120 BPM is a 500 ms beat × 0.5 × 1.5 = 375 ms.
    struct Case { float delaySync; float delayMs; std::optional<double> bpm; float expectedMs; };
    const Case cases[] = {
        { 3.0f, 350.0f, 120.0, 375.0f },          // "1/8." at 120 BPM
        { 8.0f, 350.0f, 600.0, 20.0f },           // "1/16T" at 600 BPM is 16.7 ms: the floor
        { 0.0f, 350.0f, 20.0, 4000.0f },          // "1/1" at 20 BPM is 12000 ms: the ceiling
        { 9.0f, 10.0f, 120.0, 20.0f },            // "Free" below 20 ms
        { 9.0f, 1234.0f, 120.0, 1234.0f },
        { 12.0f, 700.0f, 120.0, 700.0f },         // beyond "Free" is still free
        { 1.0f, 350.0f, 120.0, 1000.0f },
        { 2.0f, 350.0f, std::nullopt, 500.0f },   // no tempo from the host: 120 BPM
        { 2.0f, 350.0f, 10.0, 3000.0f },          // the tempo is at least 20 BPM
        { 4.0f, 350.0f, 120.0, 250.0f },
        { 5.0f, 350.0f, 120.0, 500.0f / 3.0f },
        { 6.0f, 350.0f, 120.0, 187.5f },
        { 7.0f, 350.0f, 90.0, 1000.0f / 6.0f },
        { 3.7f, 350.0f, 120.0, 375.0f },          // the choice is truncated
        { -2.0f, 350.0f, 120.0, 2000.0f },        // negative counts as "1/1"
    };

    for (const auto& c : cases)
        EXPECT_NEAR (delayTimeMs (c.delaySync, c.delayMs, c.bpm), c.expectedMs, 1.0e-3f)
            << "delaySync " << c.delaySync << ", delayMs " << c.delayMs << ", bpm " << c.bpm.value_or (-1.0);
}

TEST (DelayRackInputs, EffectiveFeedbackNeverExceedsTheCeilingOverTheParameterRanges)
{
    // Sweeps feedback 0..95 and escape 0..100 in steps of 0.1; the largest result must be exactly
    // the 0.9 ceiling.
    float highest = 0.0f;
    for (int feedback = 0; feedback <= 950; ++feedback)
        for (int escape = 0; escape <= 1000; ++escape)
            highest = std::max (highest, effectiveFeedback (0.1f * (float) feedback, 0.1f * (float) escape));
    EXPECT_EQ (highest, 0.9f);

    struct Case { float feedback; float escape; float expected; };
    // The expected values fit 0.9 × feedback/100 + 0.12 × escape/100 held at 0.9: 40/40 gives 0.36
    // + 0.048 = 0.408, and 100/100 would give 1.02 and is held at 0.9.
    const Case cases[] = { { 100.0f, 100.0f, 0.9f }, { 95.0f, 0.0f, 0.855f }, { 40.0f, 40.0f, 0.408f }, { 0.0f, 100.0f, 0.12f } };
    for (const auto& c : cases)
        EXPECT_NEAR (effectiveFeedback (c.feedback, c.escape), c.expected, 1.0e-6f) << c.feedback << " / " << c.escape;
}

//==============================================================================
TEST (MachineParams, EntriesAreMatchedByNameWhereverTheySit)
{
    // Names match regardless of case and slot, and index 1 is an empty entry. Mix then reads 1 and
    // not its 0.3 default, Width 0.5 and not 0.9, Duck 0 and not 0.7, while Grit and "Mix Time"
    // keep their defaults.
    const DelayKnobLayout layout {{
        { "Mix", 0.0f, 1.0f, 0.3f },
        {},
        { "TIME", 5.0f, 900.0f, 200.0f },
        { "Loop Feedback", 0.1f, 0.8f, 0.25f },
        { "Width", 0.0f, 1.0f, 0.9f },
        { "duck", 0.0f, 1.0f, 0.7f },
        { "Grit", 0.0f, 1.0f, 0.6f },
        { "Mix Time", 0.0f, 1.0f, 0.4f },    // neither "mix" nor "time"
    }};

    auto block = MachineParams::fromLayout (layout);
    EXPECT_EQ (block.timeIndex, 2);
    EXPECT_EQ (block.feedbackIndex, 3);
    EXPECT_EQ (block.values, (std::array<float, 10> { 1.0f, 0.0f, 200.0f, 0.25f, 0.5f, 0.0f, 0.6f, 0.4f, 0.0f, 0.0f }));

    struct Case { float timeMs; float feedbackAmount; float time; float feedback; };
    // applyTimeAndFeedback clamps into the entry's own range: 1000 ms falls to the 900 maximum,
    // and 0.05 rises to the 0.1 minimum.
    const Case cases[] = { { 1000.0f, 0.05f, 900.0f, 0.1f }, { 2.0f, 0.9f, 5.0f, 0.8f }, { 375.0f, 0.5f, 375.0f, 0.5f } };
    for (const auto& c : cases)
    {
        block.applyTimeAndFeedback (c.timeMs, c.feedbackAmount);
        EXPECT_EQ (block.values[2], c.time) << c.timeMs;
        EXPECT_EQ (block.values[3], c.feedback) << c.feedbackAmount;
    }
}

TEST (MachineParams, TypesOutsideOneToSixHaveOnlyEmptyEntriesAndTakeNoTimeOrFeedback)
{
    // 0 is the clean delay and -1 and 7 lie outside 1..6; none of them has a machine layout.
    for (const int type : { 0, -1, 7 })
    {
        for (const auto& knob : delayKnobLayout (type))
        {
            EXPECT_TRUE (knob.name.empty()) << type;
            EXPECT_EQ (knob.minValue, 0.0f);
            EXPECT_EQ (knob.maxValue, 1.0f);
            EXPECT_EQ (knob.defaultValue, 0.0f);
        }

        auto block = MachineParams::fromLayout (delayKnobLayout (type));
        // With both indices at -1, applyTimeAndFeedback writes nothing, so the array stays all
        // zeros.
        block.applyTimeAndFeedback (375.0f, 0.5f);
        EXPECT_EQ (block.timeIndex, -1);
        EXPECT_EQ (block.feedbackIndex, -1);
        EXPECT_EQ (block.values, (std::array<float, 10> {}));
    }
}

//==============================================================================
TEST_F (DelayRackTest, EachMachineGetsItsArrayWithTimeAndFeedbackClampedToItsRanges)
{
    // Time and feedback first, then Tone, Character, Movement (type 2: Mod) at their defaults,
    // Width 0.5, Duck 0 and Mix 1 (type 2 has them the other way round), then two unused zeros.
    constexpr float time = -1.0f, feedback = -2.0f;
    // Row 0 is empty because the clean delay takes no array. The -1 and -2 markers are swapped per
    // case for the expected time and feedback, which works because no real default equals either.
    const std::array<std::array<float, 10>, 7> expected {{
        {},
        {{ time, feedback, 0.55f, 0.35f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f }},
        {{ time, feedback, 0.5f, 0.2f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f }},
        {{ time, feedback, 0.5f, 0.4f, 0.25f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f }},
        {{ time, feedback, 0.5f, 0.45f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f }},
        {{ time, feedback, 0.6f, 0.3f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f }},
        {{ time, feedback, 0.45f, 0.35f, 0.2f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f }},
    }};

    struct Case { float timeMs; float feedbackAmount; float time; float feedback; };
    // Clamping cases: 0.25 ms rises to 1 ms and -0.3 to 0, while 4000 ms falls to 2000 ms and 0.99
    // to 0.95.
    const Case cases[] = {
        { 375.0f, 0.4f, 375.0f, 0.4f },
        { 0.25f, -0.3f, 1.0f, 0.0f },
        { 4000.0f, 0.99f, 2000.0f, 0.95f },
        { 2000.0f, 0.9f, 2000.0f, 0.9f },
    };

    for (const auto& c : cases)
    {
        for (int type = 1; type < DelayRack::numTypes; ++type)
        {
            rack.selectType (type);
            // Counts before the push, so each machine's difference of 0 or 1 shows whether this
            // push reached it.
            std::array<int, DelayRack::numTypes> updatesBefore {};
            for (int other = 1; other < DelayRack::numTypes; ++other)
                updatesBefore[(size_t) other] = machine (other).updates;

            push (c.timeMs, c.feedbackAmount);

            auto wanted = expected[(size_t) type];
            std::replace (wanted.begin(), wanted.end(), time, c.time);
            std::replace (wanted.begin(), wanted.end(), feedback, c.feedback);
            EXPECT_EQ (machine (type).received, wanted) << "type " << type << ", " << c.timeMs << " ms";

            // Only the active and the fading machine are updated.
            for (int other = 1; other < DelayRack::numTypes; ++other)
            {
                // No steps run between selects, so the previous type is still fading and gets the
                // push too.
                const bool running = other == type || other == rack.getFadingType();
                EXPECT_EQ (machine (other).updates, updatesBefore[(size_t) other] + (running ? 1 : 0)) << "type " << other;
            }
        }
    }
}

TEST_F (DelayRackTest, SwitchingFromTheCleanDelayFadesWithEqualPowerOver60Ms)
{
    // A second clean delay with the same settings and send shows what the rack's own one plays.
    ThrowDelay reference;
    // Fed the same settings and send as the rack, this ThrowDelay must match type 0 sample for
    // sample.
    reference.prepare (sampleRate);
    const ThrowDelay::CharacterSettings character;
    const auto pushBoth = [&]
    {
        rack.pushParams (20.0f, 0.5f, character);
        reference.setParams (20.0f, 0.5f, character);
    };
    const auto send = [] (int i) { return 0.5f * (float) std::sin (0.06 * i); };

    pushBoth();
    int i = 0;
    // 4410 samples is 100 ms, five passes of the 20 ms delay, so the comparison covers ringing
    // echoes, not only silence.
    for (; i < 4410; ++i)
    {
        Sample clean;
        reference.process (send (i), clean.left, clean.right);
        expectSame (step (send (i)), clean, i);    // untrimmed
    }

    const int resetsBefore = machine (1).resets;
    // Selecting a type clears the incoming machine once, before it is heard.
    rack.selectType (1);
    EXPECT_EQ (machine (1).resets, resetsBefore + 1);
    pushBoth();

    for (int k = 0; k <= fadeLength + 100; ++k, ++i)
    {
        Sample clean;
        reference.process (send (i), clean.left, clean.right);
        const auto out = step (send (i));

        // k counts samples since the switch; at k = 0 the new type's gain is still sin(0) = 0.
        if (k == 0)
            expectSame (out, clean, k);                          // only the old delay
        else if (k <= fadeLength)
            expectNear (out, blend (clean, alone (1), k), k);
        else
            expectSame (out, alone (1), k);                      // only the new one
    }

    // The mono send reaches both of the machine's inputs.
    EXPECT_EQ (machine (1).lastInput.left, send (i - 1));
    EXPECT_EQ (machine (1).lastInput.right, send (i - 1));
    EXPECT_EQ (rack.getFadingType(), -1);
}

TEST_F (DelayRackTest, SwitchingTwiceWithin60MsDropsTheFirstFadingTypeAtOnce)
{
    settleOn (1);
    // Moves to type 2 and stops 100 samples into its fade from type 1, so the next switch lands
    // mid-fade.
    rack.selectType (2);
    push();
    for (int k = 0; k < 100; ++k)
        step();

    const int processedByFirst = machine (1).processed;
    const int resetsOfSecond = machine (2).resets;
    const int resetsOfThird = machine (3).resets;

    rack.selectType (3);
    push();
    // Type 2 now fades out; type 1 is dropped at once, as its unchanged processed count below
    // shows.
    EXPECT_EQ (rack.getFadingType(), 2);
    EXPECT_EQ (machine (3).resets, resetsOfThird + 1);
    EXPECT_EQ (machine (2).resets, resetsOfSecond);    // the fading machine keeps ringing

    for (int k = 0; k <= fadeLength + 100; ++k)
    {
        const auto out = step();
        if (k == 0)
            expectSame (out, alone (2), k);
        else if (k <= fadeLength)
            expectNear (out, blend (alone (2), alone (3), k), k);
        else
            expectSame (out, alone (3), k);
    }

    EXPECT_EQ (machine (1).processed, processedByFirst);
}

TEST_F (DelayRackTest, ResetActiveClearsTheActiveAndTheFadingTypeAndEndsTheCrossFade)
{
    struct Case { int from; int to; };
    // The cases switch into and out of the clean delay as well as between two machines.
    const Case cases[] = { { 0, 1 }, { 1, 0 }, { 2, 5 } };

    for (const auto& c : cases)
    {
        settleOn (c.from);
        push (20.0f, 0.8f);
        for (int k = 0; k < 4410; ++k)
            step();
        rack.selectType (c.to);
        push (20.0f, 0.8f);
        // 2000 samples is short of the 2646-sample fade, so both types still sound when
        // resetActive runs.
        for (int k = 0; k < 2000; ++k)    // still fading, the 20 ms echoes already ringing
            step();
        ASSERT_EQ (rack.getFadingType(), c.from);

        std::array<int, DelayRack::numTypes> resetsBefore {};
        for (int type = 1; type < DelayRack::numTypes; ++type)
            resetsBefore[(size_t) type] = machine (type).resets;

        // Clears both the active and the fading machine and ends the fade without changing the
        // active type.
        rack.resetActive();
        EXPECT_EQ (rack.getActiveType(), c.to);
        EXPECT_EQ (rack.getFadingType(), -1);

        for (int type = 1; type < DelayRack::numTypes; ++type)
        {
            const bool cleared = type == c.from || type == c.to;
            EXPECT_EQ (machine (type).resets, resetsBefore[(size_t) type] + (cleared ? 1 : 0)) << c.from << " to " << c.to << ", type " << type;
        }

        // Only the active type plays on; a cleared clean delay is silent until it is fed again.
        const Sample expected = c.to == 0 ? Sample {} : alone (c.to);
        for (int k = 0; k < 1000; ++k)
            expectSame (step (0.0f), expected, k);
    }
}

TEST_F (DelayRackTest, PrepareRebuildsAndClearsEverythingButKeepsTheActiveType)
{
    settleOn (2);
    rack.selectType (4);
    push();
    for (int k = 0; k < 10; ++k)
        step();

    // A new rate prepares each machine again, keeps the active type and ends the fade.
    rack.prepare (48000.0);
    EXPECT_EQ (rack.getActiveType(), 4);
    EXPECT_EQ (rack.getFadingType(), -1);
    for (int type = 1; type < DelayRack::numTypes; ++type)
    {
        EXPECT_EQ (machine (type).preparedRate, 48000.0) << type;
        EXPECT_EQ (machine (type).prepares, 2) << type;
    }

    push (4000.0f, 0.5f);
    // Type 4 still holds time to its 2000 ms limit after the new prepare.
    EXPECT_EQ (machine (4).received[0], 2000.0f);
    expectSame (step(), alone (4), 0);
}

TEST_F (DelayRackTest, TheLongestTimeReachesTheCleanDelayWholeAndEachMachineAtItsLimit)
{
    // "1/1" at 20 BPM is 12000 ms, held at the 4000 ms ceiling.
    const float timeMs = delayTimeMs (0.0f, 350.0f, 20.0);    // "1/1" at 20 BPM
    ASSERT_EQ (timeMs, 4000.0f);

    rack.pushParams (timeMs, 0.0f, ThrowDelay::CharacterSettings {});
    // 176400 samples is four seconds at 44.1 kHz; 16 more samples catch the echo.
    std::vector<float> left (176400 + 16);
    for (size_t i = 0; i < left.size(); ++i)
    {
        float right = 0.0f;
        rack.process (i == 0 ? 0.5f : 0.0f, left[i], right);
    }
    EXPECT_EQ (*std::max_element (left.begin(), left.begin() + 176400), 0.0f);
    EXPECT_GT (left[176400], 0.1f);    // four seconds back, at the full time

    rack.selectType (6);
    rack.pushParams (timeMs, 0.0f, ThrowDelay::CharacterSettings {});
    // The same 4000 ms reaches machine 6 only as its 2000 ms limit.
    EXPECT_EQ (machine (6).received[0], 2000.0f);
}

TEST (DelayRack, TypesOutsideTheRangeAreClampedAndAnEmptySlotIsSilent)
{
    DelayRack rack;
    // A rack without the fixture uses its own machines; only slot 3 is emptied here.
    rack.setMachine (3, nullptr);   // empty the Magnetic Drum's slot
    rack.prepare (sampleRate);

    // 17 is held to the last type, 6, and -3 to 0.
    rack.selectType (17);
    EXPECT_EQ (rack.getActiveType(), 6);
    rack.selectType (-3);
    EXPECT_EQ (rack.getActiveType(), 0);

    rack.selectType (3);
    rack.pushParams (20.0f, 0.5f, ThrowDelay::CharacterSettings {});
    for (int k = 0; k < 10000; ++k)
    {
        Sample out;
        rack.process (0.5f * (float) std::sin (0.05 * k), out.left, out.right);
        ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right)) << k;
        // After the fade out of the clean delay, an empty slot must give exact silence.
        if (k > fadeLength)
        {
            ASSERT_EQ (out.left, 0.0f) << k;
            ASSERT_EQ (out.right, 0.0f) << k;
        }
    }
}
