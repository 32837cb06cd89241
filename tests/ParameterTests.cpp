/*
 * Checks the 44 host-facing parameters of a fresh RoadflareProcessor: their order against
 * kParameterIds, display names, units, defaults and default texts, snapping to step and range,
 * skewed midpoints, normalised round trips and parsing of typed text. Each test builds its own
 * processor and reads or writes parameters through the helpers in TestHelpers.h.
 */
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>


TEST (Parameters, HostListsFortyFourInTableOrderWithNamesAndLabels)
{
    RoadflareProcessor processor;
    const auto& list = processor.getParameters();
    // ASSERT rather than EXPECT, so a shorter list stops the test before the loop below indexes
    // past its end.
    ASSERT_EQ (list.size(), 44);

    // Display names in the same order as kParameterIds; entry i here pairs with kParameterIds[i]
    // and with list[i].
    const char* names[] = {
        "Threshold", "Auto Threshold", "Hold", "Attack", "Release", "Delay Time", "Free Time",
        "Feedback", "Verb Type", "Reverb Size", "Tail", "Duck", "Throw Level", "Mix", "Escape",
        "Character", "Age", "Wow", "Saturate", "Tone", "Delay Type", "Routing", "Delay Mix",
        "Verb Mix", "Low Cut", "Delay Width", "Delay Low Cut", "Delay High Cut", "Pre-Delay",
        "Damping", "Verb Low Cut", "Verb High Cut", "Verb Hold", "Shimmer", "Output", "Verb FX",
        "Delay Motion", "Shimmer Tone", "Shimmer Smooth", "Shimmer Bloom", "Shimmer Voicing",
        "Shimmer Into Verb", "Gloss Over", "Gloss Auto LPF"
    };

    for (int i = 0; i < 44; ++i)
    {
        // dynamic_cast yields null for an entry that is not a RangedAudioParameter; the ASSERT
        // then stops before it is dereferenced.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), RoadflareProcessor::kParameterIds[(size_t) i]) << i;
        // The 100-character limit is longer than every name here, so a mismatch means a wrong name
        // rather than a shortened one.
        EXPECT_EQ (p->getName (100), names[i]) << i;
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getVersionHint(), 1);
    }

    // Units are spot-checked on one parameter each for dB, ms, Hz and percent.
    EXPECT_EQ (parameterOf (processor, "threshold").getLabel(), "dB");
    EXPECT_EQ (parameterOf (processor, "hold").getLabel(), "ms");
    EXPECT_EQ (parameterOf (processor, "delayHighCut").getLabel(), "Hz");
    EXPECT_EQ (parameterOf (processor, "shimTone").getLabel(), "%");
}

TEST (Parameters, FreshInstanceHoldsDefaultsAndTheirTexts)
{
    // Each case pairs an id with its expected real-valued default and the text the parameter shows
    // for that value.
    struct Case { const char* id; float value; const char* text; };
    const Case cases[] = {
        { "threshold", -32.0f, "-32.0" }, { "autoThresh", 1.0f, "On" }, { "hold", 150.0f, "150" },
        { "release", 350.0f, "350" }, { "delaySync", 3.0f, "1/8." }, { "feedback", 40.0f, "40.0" },
        { "verbType", 0.0f, "Plate" }, { "throwLevel", 0.0f, "0.0" }, { "delayType", 0.0f, "Clean Breakout" },
        { "routing", 2.0f, "Delay > Verb" }, { "delayHighCut", 20000.0f, "20000" }, { "verbFx", 0.0f, "Normal" },
        { "delayMotion", 0.0f, "Straight" }, { "shimVoicing", 0.0f, "Velvet" }, { "shimTone", 0.0f, "0.0" },
        { "gloss", 0.0f, "0.0" }, { "glossLpf", 0.0f, "Off" },
    };

    RoadflareProcessor processor;
    for (const auto& c : cases)
    {
        auto& p = parameterOf (processor, c.id);
        EXPECT_FLOAT_EQ (realValueOf (processor, c.id), c.value) << c.id;
        EXPECT_EQ (p.getCurrentValueAsText(), c.text) << c.id;
        // The normalised default mapped back to real units must equal the live value, so the
        // declared default and the initial value cannot drift apart.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), c.value) << c.id;
    }
}

TEST (Parameters, ValuesSnapToStepAndRange)
{
    struct Case { const char* id; float set; float stored; };
    // The cases cover rounding to the step (1234.6 to 1235, -12.34 to -12.3), clamping at the top
    // (99 to 95, 12 to 9) and at the bottom (-30 to -24, -3 to 0, 19 to 20, -150 to -100), and a
    // switch rounding 0.7 up to 1.
    const Case cases[] = {
        { "release", 1234.6f, 1235.0f },  { "feedback", 99.0f, 95.0f },     { "throwLevel", -30.0f, -24.0f },
        { "threshold", -12.34f, -12.3f }, { "delaySync", 12.0f, 9.0f },     { "verbType", -3.0f, 0.0f },
        { "glossLpf", 0.7f, 1.0f },       { "lowCut", 19.0f, 20.0f },      { "shimTone", -150.0f, -100.0f },
    };

    RoadflareProcessor processor;
    for (const auto& c : cases)
    {
        setRealValue (processor, c.id, c.set);
        // The 1e-4 tolerance absorbs float error from converting to and from normalised form.
        EXPECT_NEAR (realValueOf (processor, c.id), c.stored, 1.0e-4f) << c.id;
    }
}

TEST (Parameters, SkewedRangesPlaceTheMiddleOfTheTravel)
{
    struct Case { const char* id; float atHalf; float tolerance; };
    const Case cases[] = {
        { "hold", 158.0f, 0.0f },          // 157.5 snapped to the step
        { "lowCut", 140.0f, 0.0f },        // 20 + 480 x 0.25
        { "release", 362.0f, 0.0f },       // 10 + 1990 x 0.5^2.5 = 361.8
        { "delayHighCut", 6005.0f, 0.0f }, // 3000 + 17000 x 0.5^2.5
        { "mix", 50.0f, 0.0f },
    };

    RoadflareProcessor processor;
    for (const auto& c : cases)
        EXPECT_NEAR (parameterOf (processor, c.id).convertFrom0to1 (0.5f), c.atHalf, c.tolerance + 1.0e-3f) << c.id;
}

TEST (Parameters, RealToNormalisedAndBackReturnsTheSnappedValue)
{
    RoadflareProcessor processor;
    for (auto* id : RoadflareProcessor::kParameterIds)
    {
        auto& p = parameterOf (processor, id);
        const auto range = p.getNormalisableRange();
        for (float t : { 0.0f, 0.013f, 0.37f, 0.5f, 0.8123f, 1.0f })
        {
            // The real value is picked linearly across the range, not through the skew, so
            // fractions such as 0.013 land between steps.
            const float real = range.start + t * (range.end - range.start);
            // The round trip must return this stepped and clamped value, not the raw one.
            const float snapped = range.snapToLegalValue (real);
            // The tolerance scales with the range width, e.g. 17 for the 17000-wide delayHighCut
            // range described above.
            EXPECT_NEAR (p.convertFrom0to1 (p.convertTo0to1 (real)), snapped, 1.0e-3f * (range.end - range.start)) << id << " " << real;
        }
    }
}

TEST (Parameters, TextTypedIntoTheHostIsParsed)
{
    RoadflareProcessor processor;
    // getValueForText returns a normalised value, and convertFrom0to1 turns it back into real
    // units; the typed text carries the "ms" unit and must still parse to 250.
    EXPECT_FLOAT_EQ (parameterOf (processor, "hold").convertFrom0to1 (parameterOf (processor, "hold").getValueForText ("250 ms")), 250.0f);
    // Choice text maps to its index: "1/16" is entry 7, while the default "1/8." is entry 3.
    EXPECT_FLOAT_EQ (parameterOf (processor, "delaySync").convertFrom0to1 (parameterOf (processor, "delaySync").getValueForText ("1/16")), 7.0f);
    EXPECT_FLOAT_EQ (parameterOf (processor, "verbFx").convertFrom0to1 (parameterOf (processor, "verbFx").getValueForText ("Swell")), 3.0f);
}
