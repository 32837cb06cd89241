#include "plugin/FactoryRoutes.h"
#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
const char* const kUnrouted[] = { "threshold", "autoThresh", "throwLevel", "mix", "output" };

struct ProgramChangeListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameterChanges; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged)
            ++programChanges;
    }

    int programChanges = 0;
    int parameterChanges = 0;
};
} // namespace

TEST (Routes, StockListIsTheThirtyNineRoutedDefaults)
{
    RoadflareProcessor processor;
    const auto& stock = rfStockValues();
    ASSERT_EQ (stock.size(), 39u);

    for (const auto& [id, value] : stock)
    {
        EXPECT_FALSE (rfIsUnrouted (id)) << id;
        ASSERT_NE (processor.parameters.getParameter (id), nullptr) << id;
        EXPECT_FLOAT_EQ (realValueOf (processor, id), value) << id;
    }
    for (auto* id : kUnrouted)
        EXPECT_TRUE (rfIsUnrouted (id));
}

TEST (Routes, PresetOverAppliesOverridesInTurn)
{
    const auto& stock = rfStockValues();
    EXPECT_EQ (rfPresetOver ({ { "mix", 10.0f }, { "nonsense", 3.0f }, { "Hold", 99.0f } }), stock);

    const auto values = rfPresetOver ({ { "hold", 90.0f }, { "gloss", 20.0f }, { "hold", 60.0f } });
    ASSERT_EQ (values.size(), 39u);
    for (size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ (values[i].first, stock[i].first);
        const float expected = stock[i].first == "hold" ? 60.0f : stock[i].first == "gloss" ? 20.0f : stock[i].second;
        EXPECT_FLOAT_EQ (values[i].second, expected) << values[i].first;
    }
}

TEST (Routes, FactoryTableNamesAndShape)
{
    const auto& presets = rfFactoryPresets();
    ASSERT_EQ (presets.size(), 12u);

    const char* names[] = { "Stock Breakout", "Cruise Control", "Open Road", "Lane Change", "The Tailgater", "Roadblock",
                            "Dub Alley", "Night Drive", "Rear View Mirror", "Ghost Trail", "Fog Bank", "Canyon Run" };
    RoadflareProcessor processor;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        EXPECT_EQ (presets[i].name, names[i]);
        EXPECT_EQ (processor.getProgramName ((int) i), names[i]);
        EXPECT_FALSE (presets[i].description.empty());
        ASSERT_EQ (presets[i].values.size(), 39u);
        for (size_t k = 0; k < 39; ++k)
            EXPECT_EQ (presets[i].values[k].first, rfStockValues()[k].first);
    }
    EXPECT_EQ (presets[0].values, rfStockValues());
    EXPECT_EQ (processor.getProgramName (12), "");
    EXPECT_EQ (processor.getProgramName (-1), "");
}

TEST (Routes, EveryRouteAppliesExactlyItsValues)
{
    // Every value must be legal for its parameter: applying the route reads back the same numbers.
    for (int index = 0; index < 12; ++index)
    {
        RoadflareProcessor processor;
        processor.applyPreset (index);
        for (const auto& [id, value] : rfFactoryPresets()[(size_t) index].values)
            EXPECT_FLOAT_EQ (realValueOf (processor, id), value) << index << " " << id;
        EXPECT_EQ (processor.getCurrentProgram(), index);
        EXPECT_FALSE (processor.isRouteEdited()) << index;
    }
}

TEST (Routes, SpotValuesOfTheTable)
{
    struct Case { int route; const char* id; float value; };
    const Case cases[] = {
        { 11, "routing", 1.0f }, { 11, "reverbSize", 85.0f }, { 5, "verbConfirm", 60.0f }, { 6, "feedback", 82.0f },
        { 8, "verbFx", 1.0f },   { 3, "delayMotion", 1.0f },  { 10, "delayMs", 1000.0f }, { 4, "attack", 12.0f },
        { 9, "shimAmount", 78.0f }, { 7, "shimTone", -40.0f }, { 2, "delayWidth", 135.0f }, { 1, "gloss", 25.0f },
    };
    for (const auto& c : cases)
    {
        RoadflareProcessor processor;
        processor.applyPreset (c.route);
        EXPECT_FLOAT_EQ (realValueOf (processor, c.id), c.value) << c.route << " " << c.id;
    }
}

TEST (Routes, ApplyingLeavesTheFiveUnroutedParametersAlone)
{
    RoadflareProcessor processor;
    setRealValue (processor, "threshold", -41.5f);
    setRealValue (processor, "autoThresh", 0.0f);
    setRealValue (processor, "throwLevel", 4.2f);
    setRealValue (processor, "mix", 73.0f);
    setRealValue (processor, "output", -6.5f);

    processor.applyPreset (11);
    for (const auto& [id, value] : rfFactoryPresets()[11].values)
        EXPECT_FLOAT_EQ (realValueOf (processor, id), value) << id;

    EXPECT_FLOAT_EQ (realValueOf (processor, "threshold"), -41.5f);
    EXPECT_FLOAT_EQ (realValueOf (processor, "autoThresh"), 0.0f);
    EXPECT_FLOAT_EQ (realValueOf (processor, "throwLevel"), 4.2f);
    EXPECT_FLOAT_EQ (realValueOf (processor, "mix"), 73.0f);
    EXPECT_FLOAT_EQ (realValueOf (processor, "output"), -6.5f);
}

TEST (Routes, OutOfRangeIndexChangesNothing)
{
    RoadflareProcessor processor;
    processor.applyPreset (4);
    setRealValue (processor, "hold", 321.0f);
    processor.userRoute = "Mine";
    processor.routeBaseline = { { "hold", 321.0f } };
    ProgramChangeListener listener;
    processor.addListener (&listener);

    for (int index : { 12, -1, 1000 })
    {
        processor.applyPreset (index);
        EXPECT_EQ (processor.currentPreset, 4);
        EXPECT_EQ (processor.userRoute, "Mine");
        EXPECT_EQ (processor.routeBaseline.size(), 1u);
        EXPECT_FLOAT_EQ (realValueOf (processor, "hold"), 321.0f);
    }
    EXPECT_EQ (listener.programChanges, 0);
    EXPECT_EQ (listener.parameterChanges, 0);
    processor.removeListener (&listener);
}

TEST (Routes, StockRouteOnAFreshInstanceStillReportsTheProgramChange)
{
    RoadflareProcessor processor;
    ProgramChangeListener listener;
    processor.addListener (&listener);
    const auto before = processor.parameters.copyState().createXml()->toString();

    processor.applyPreset (0);
    EXPECT_EQ (listener.programChanges, 1);
    EXPECT_EQ (processor.parameters.copyState().createXml()->toString(), before);
    processor.removeListener (&listener);
}

TEST (Routes, EditedTest)
{
    RoadflareProcessor processor;
    processor.applyPreset (5);
    EXPECT_FALSE (processor.isRouteEdited());

    setRealValue (processor, "mix", 12.0f);
    setRealValue (processor, "threshold", -50.0f);
    EXPECT_FALSE (processor.isRouteEdited()) << "unrouted parameters never edit a route";

    setRealValue (processor, "verbConfirm", 61.0f);
    EXPECT_TRUE (processor.isRouteEdited());
    setRealValue (processor, "verbConfirm", 60.0f);
    EXPECT_FALSE (processor.isRouteEdited());

    setRealValue (processor, "feedback", 40.1f);
    EXPECT_TRUE (processor.isRouteEdited());

    processor.currentPreset = 12;
    setRealValue (processor, "feedback", 40.0f);
    EXPECT_TRUE (processor.isRouteEdited()) << "an index outside the table counts as edited";
}

TEST (Routes, UserRouteBaselineDecidesTheEditedTest)
{
    RoadflareProcessor processor;
    processor.userRoute = "Mine";
    processor.routeBaseline = { { "hold", 150.0f }, { "gloss", 0.0f }, { "noSuchParameter", 5.0f } };
    EXPECT_FALSE (processor.isRouteEdited());
    setRealValue (processor, "gloss", 0.1f);
    EXPECT_TRUE (processor.isRouteEdited());

    processor.applyPreset (3);
    EXPECT_TRUE (processor.userRoute.isEmpty());
    EXPECT_TRUE (processor.routeBaseline.empty());
    EXPECT_FALSE (processor.isRouteEdited());
}
