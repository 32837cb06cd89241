/*
 * Supplies the factory preset data for the plugin's parameters. rfStockValues() holds one base
 * table of parameter id and value pairs. rfPresetOver() copies that table and replaces the values
 * of the ids it is given. rfFactoryPresets() builds each named preset either from the stock table
 * itself or through rfPresetOver(), so every preset carries the same ids in the same order as the
 * stock table. Both tables are function-local statics, built on their first call and then shared
 * by const reference, while rfIsUnrouted() checks ids against a separate fixed set, none of which
 * occurs in the stock table.
 */
#include "plugin/FactoryRoutes.h"

#include <array>

// Returns the baseline every preset starts from. Selections such as delayType, routing, verbFx and
// glossLpf are stored as whole-number floats, like every other value in the list.
const RfValueList& rfStockValues()
{
    // The static is initialised once, on the first call, and lives until the program exits, so the
    // returned reference never dangles. The order of entries here fixes the order in every preset,
    // because rfPresetOver() only rewrites values in place and never adds or moves entries.
    static const RfValueList stock {
        { "hold", 150.0f },
        { "attack", 110.0f },
        { "release", 350.0f },
        { "tail", 55.0f },
        { "duck", 80.0f },
        { "escape", 40.0f },
        { "delaySync", 3.0f },
        { "delayMs", 350.0f },
        { "feedback", 40.0f },
        { "delayType", 0.0f },
        { "delayMotion", 0.0f },
        { "delayMix", 100.0f },
        { "delayWidth", 100.0f },
        { "delayLowCut", 20.0f },
        { "delayHighCut", 20000.0f },
        { "routing", 2.0f },
        { "verbType", 0.0f },
        { "reverbSize", 45.0f },
        { "verbPre", 15.0f },
        { "verbDamp", 55.0f },
        { "verbMix", 65.0f },
        { "verbLowCut", 20.0f },
        { "verbHighCut", 20000.0f },
        { "verbFx", 0.0f },
        { "verbConfirm", 250.0f },
        { "shimAmount", 45.0f },
        { "shimTone", 0.0f },
        { "shimSmooth", 60.0f },
        { "shimBloom", 50.0f },
        { "shimVoicing", 0.0f },
        { "shimIntoVerb", 70.0f },
        { "charAmount", 20.0f },
        { "charAge", 30.0f },
        { "charWow", 25.0f },
        { "charSat", 30.0f },
        { "charTone", 65.0f },
        { "lowCut", 20.0f },
        { "gloss", 0.0f },
        { "glossLpf", 0.0f },
    };
    // Callers get a reference to the one shared table, which they cannot change; a variant has to
    // be made from a copy, as rfPresetOver() does.
    return stock;
}

// Builds a full value list from the stock table with selected values replaced. Example: overrides
// {{"feedback", 30}} give the stock list with feedback 30 instead of 40, and every other entry
// keeps its stock value.
RfValueList rfPresetOver (const RfValueList& overrides)
{
    // auto drops the reference and the const, so this is a private copy; the shared stock table is
    // never altered by a preset.
    auto values = rfStockValues();

    // Each override scans the whole list, so the cost is the number of overrides times the number
    // of stock entries, paid once per preset. An id that matches no stock entry changes nothing
    // and adds nothing, so a misspelt id in a preset is silently dropped. If one id appears twice
    // in the overrides, the later value wins because overrides are applied in order. The scan does
    // not stop at the first match, so every entry with that id is set.
    for (const auto& [id, value] : overrides)
        for (auto& entry : values)
            if (entry.first == id)
                entry.second = value;

    // Returned by value. The result keeps the stock order, whatever order the overrides were
    // written in.
    return values;
}

// Returns the named factory presets, each made of a name, a one-line description and a complete
// value list.
const std::vector<RfPreset>& rfFactoryPresets()
{
    // Built once, on the first call. The initialiser calls rfStockValues() and rfPresetOver(),
    // which set up the stock static on demand, so the result does not depend on the order in which
    // statics in different files are initialised. The first entry uses the stock values unchanged;
    // each later entry lists only the ids whose values differ from stock. Values are taken as
    // written and nothing here clamps them, so an override has to stay within the range its
    // parameter accepts. A new preset takes its place in the vector by its position in this list.
    static const std::vector<RfPreset> presets {
        { "Stock Breakout",
          "The car as it left the lot: a clean dotted-eighth echo handing off into a mid-size plate, a little character, no gloss.",
          rfStockValues() },
        { "Cruise Control",
          "Set-and-forget vocal polish: a soft dotted-eighth echo and a small plate tuck under each phrase ending, with a whisper of gloss that sinks under the next line.",
          rfPresetOver ({
              { "hold", 170.0f }, { "attack", 120.0f }, { "release", 400.0f },
              { "tail", 45.0f }, { "duck", 85.0f }, { "escape", 25.0f },
              { "feedback", 30.0f }, { "delayMix", 90.0f }, { "delayLowCut", 90.0f },
              { "delayHighCut", 12000.0f }, { "reverbSize", 38.0f }, { "verbPre", 20.0f },
              { "verbMix", 70.0f }, { "verbLowCut", 100.0f }, { "verbHighCut", 12000.0f },
              { "shimAmount", 18.0f }, { "shimSmooth", 70.0f }, { "shimBloom", 40.0f },
              { "shimIntoVerb", 80.0f }, { "charAmount", 12.0f }, { "charAge", 25.0f },
              { "charWow", 15.0f }, { "charSat", 25.0f }, { "charTone", 70.0f },
              { "lowCut", 100.0f }, { "gloss", 25.0f }, { "glossLpf", 1.0f }
          }) },
        { "Open Road",
          "Wide and airy: a clean quarter-note throw spread past the speakers into the Air hall, Halo shimmer high above it, and a long bright gloss that never filters down.",
          rfPresetOver ({
              { "hold", 160.0f }, { "attack", 130.0f }, { "release", 500.0f },
              { "tail", 70.0f }, { "duck", 78.0f }, { "escape", 55.0f },
              { "delaySync", 2.0f }, { "delayMs", 500.0f }, { "feedback", 32.0f },
              { "delayMix", 70.0f }, { "delayWidth", 135.0f }, { "delayLowCut", 80.0f },
              { "verbType", 4.0f }, { "reverbSize", 70.0f }, { "verbPre", 40.0f },
              { "verbDamp", 80.0f }, { "verbLowCut", 80.0f }, { "shimAmount", 35.0f },
              { "shimTone", 15.0f }, { "shimSmooth", 75.0f }, { "shimVoicing", 2.0f },
              { "shimIntoVerb", 80.0f }, { "charAmount", 8.0f }, { "charAge", 20.0f },
              { "charWow", 15.0f }, { "charSat", 20.0f }, { "charTone", 85.0f },
              { "lowCut", 80.0f }, { "gloss", 60.0f }
          }) },
        { "Lane Change",
          "Ping-pong: crisp Cold Rack dotted-eighths flip left and right on the grid while an Air hall fills the middle, gloss keeping the field open between the lanes.",
          rfPresetOver ({
              { "hold", 130.0f }, { "attack", 80.0f }, { "release", 400.0f },
              { "duck", 82.0f }, { "escape", 50.0f }, { "feedback", 50.0f },
              { "delayType", 5.0f }, { "delayMotion", 1.0f }, { "delayMix", 72.0f },
              { "delayLowCut", 100.0f }, { "delayHighCut", 14000.0f }, { "verbType", 4.0f },
              { "reverbSize", 50.0f }, { "verbDamp", 60.0f }, { "verbMix", 60.0f },
              { "verbLowCut", 100.0f }, { "shimAmount", 30.0f }, { "shimTone", 15.0f },
              { "shimBloom", 45.0f }, { "shimVoicing", 2.0f }, { "shimIntoVerb", 75.0f },
              { "charAmount", 10.0f }, { "charAge", 15.0f }, { "charWow", 10.0f },
              { "charSat", 25.0f }, { "charTone", 75.0f }, { "lowCut", 60.0f },
              { "gloss", 35.0f }
          }) },
        { "The Tailgater",
          "Right on your bumper: tight eighth-note repeats jump into the shortest gap, ride the singer hard and never quite let go, with a small room and a low gloss that ducks the instant the voice is back.",
          rfPresetOver ({
              { "hold", 60.0f }, { "attack", 12.0f }, { "release", 180.0f },
              { "tail", 50.0f }, { "duck", 90.0f }, { "delaySync", 4.0f },
              { "delayMs", 250.0f }, { "feedback", 62.0f }, { "delayMix", 90.0f },
              { "delayLowCut", 120.0f }, { "delayHighCut", 14000.0f }, { "verbType", 2.0f },
              { "reverbSize", 30.0f }, { "verbPre", 5.0f }, { "verbDamp", 60.0f },
              { "verbMix", 45.0f }, { "verbLowCut", 150.0f }, { "verbHighCut", 14000.0f },
              { "shimAmount", 15.0f }, { "shimBloom", 30.0f }, { "charAge", 20.0f },
              { "charWow", 15.0f }, { "charSat", 40.0f }, { "charTone", 70.0f },
              { "lowCut", 120.0f }, { "gloss", 30.0f }, { "glossLpf", 1.0f }
          }) },
        { "Roadblock",
          "Stop dead: cold-rack sixteenths into a room whose tail is chopped mid-decay, 80s style, snapping open fast and shutting hard, with a touch of gloss so the cut is not bone dry.",
          rfPresetOver ({
              { "hold", 90.0f }, { "attack", 15.0f }, { "release", 110.0f },
              { "tail", 40.0f }, { "duck", 90.0f }, { "escape", 45.0f },
              { "delaySync", 7.0f }, { "delayMs", 125.0f }, { "delayType", 5.0f },
              { "delayMix", 82.0f }, { "delayLowCut", 150.0f }, { "delayHighCut", 12000.0f },
              { "verbType", 2.0f }, { "verbPre", 10.0f }, { "verbDamp", 70.0f },
              { "verbMix", 80.0f }, { "verbLowCut", 150.0f }, { "verbHighCut", 12000.0f },
              { "verbFx", 2.0f }, { "verbConfirm", 60.0f }, { "shimAmount", 20.0f },
              { "shimSmooth", 50.0f }, { "shimBloom", 20.0f }, { "shimVoicing", 3.0f },
              { "shimIntoVerb", 60.0f }, { "charAmount", 25.0f }, { "charAge", 25.0f },
              { "charWow", 10.0f }, { "charSat", 45.0f }, { "charTone", 60.0f },
              { "lowCut", 130.0f }, { "gloss", 15.0f }, { "glossLpf", 1.0f }
          }) },
        { "Dub Alley",
          "Dub zone: dark saturated tape repeats regenerating past the feedback line and ringing on after the phrase, a little room behind them, real dust, and a gloss like smoke over the ring-out that sinks as it fades.",
          rfPresetOver ({
              { "hold", 140.0f }, { "attack", 90.0f }, { "release", 500.0f },
              { "tail", 65.0f }, { "duck", 70.0f }, { "escape", 45.0f },
              { "delayMs", 375.0f }, { "feedback", 82.0f }, { "delayType", 1.0f },
              { "delayMix", 85.0f }, { "delayLowCut", 150.0f }, { "delayHighCut", 5500.0f },
              { "verbType", 2.0f }, { "reverbSize", 35.0f }, { "verbPre", 10.0f },
              { "verbDamp", 35.0f }, { "verbMix", 40.0f }, { "verbLowCut", 150.0f },
              { "verbHighCut", 7000.0f }, { "shimAmount", 12.0f }, { "shimTone", -30.0f },
              { "shimBloom", 40.0f }, { "shimIntoVerb", 80.0f }, { "charAmount", 58.0f },
              { "charAge", 55.0f }, { "charWow", 45.0f }, { "charSat", 60.0f },
              { "charTone", 42.0f }, { "lowCut", 60.0f }, { "gloss", 30.0f },
              { "glossLpf", 1.0f }
          }) },
        { "Night Drive",
          "Dark and moody: worn tape quarters drift slowly across the field into a big dim Dark Verb, rolled off up top and dusty, with a warm gloss that sinks under every line - headlights on wet asphalt.",
          rfPresetOver ({
              { "hold", 180.0f }, { "attack", 140.0f }, { "release", 500.0f },
              { "tail", 60.0f }, { "delaySync", 2.0f }, { "delayMs", 500.0f },
              { "feedback", 48.0f }, { "delayType", 4.0f }, { "delayMotion", 2.0f },
              { "delayMix", 78.0f }, { "delayWidth", 90.0f }, { "delayLowCut", 120.0f },
              { "delayHighCut", 6500.0f }, { "verbType", 3.0f }, { "reverbSize", 60.0f },
              { "verbPre", 25.0f }, { "verbDamp", 30.0f }, { "verbMix", 62.0f },
              { "verbLowCut", 100.0f }, { "verbHighCut", 8000.0f }, { "shimAmount", 22.0f },
              { "shimTone", -40.0f }, { "shimSmooth", 75.0f }, { "shimIntoVerb", 85.0f },
              { "charAmount", 45.0f }, { "charAge", 45.0f }, { "charWow", 35.0f },
              { "charSat", 35.0f }, { "charTone", 45.0f }, { "lowCut", 90.0f },
              { "gloss", 45.0f }, { "glossLpf", 1.0f }
          }) },
        { "Rear View Mirror",
          "What you just sang comes back at you backwards: the phrase ending replays in reverse and swells into a bright plate, an eighth-note repeat tucked under it so the rewound ghost leads, Choir shimmer on top and a gloss that keeps ringing.",
          rfPresetOver ({
              { "hold", 170.0f }, { "attack", 60.0f }, { "release", 500.0f },
              { "tail", 60.0f }, { "duck", 82.0f }, { "escape", 45.0f },
              { "delaySync", 4.0f }, { "delayMs", 250.0f }, { "feedback", 35.0f },
              { "delayMix", 45.0f }, { "delayLowCut", 110.0f }, { "delayHighCut", 10000.0f },
              { "reverbSize", 60.0f }, { "verbPre", 10.0f }, { "verbDamp", 65.0f },
              { "verbMix", 80.0f }, { "verbLowCut", 100.0f }, { "verbHighCut", 16000.0f },
              { "verbFx", 1.0f }, { "shimAmount", 35.0f }, { "shimTone", 10.0f },
              { "shimSmooth", 65.0f }, { "shimBloom", 45.0f }, { "shimVoicing", 1.0f },
              { "shimIntoVerb", 75.0f }, { "charAmount", 18.0f }, { "charAge", 25.0f },
              { "charWow", 30.0f }, { "charSat", 25.0f }, { "lowCut", 80.0f },
              { "gloss", 45.0f }
          }) },
        { "Ghost Trail",
          "Shimmer-heavy: soft Vault quarters under a shimmer verb where the octave stacks, regenerates and dissolves into the tail as rising air - never a chipmunk - kept lit by a wide-open gloss.",
          rfPresetOver ({
              { "hold", 160.0f }, { "attack", 150.0f }, { "release", 600.0f },
              { "tail", 70.0f }, { "duck", 78.0f }, { "escape", 55.0f },
              { "delaySync", 2.0f }, { "delayMs", 500.0f }, { "feedback", 35.0f },
              { "delayType", 6.0f }, { "delayMix", 55.0f }, { "delayLowCut", 150.0f },
              { "delayHighCut", 9000.0f }, { "verbType", 1.0f }, { "reverbSize", 65.0f },
              { "verbPre", 30.0f }, { "verbDamp", 65.0f }, { "verbMix", 62.0f },
              { "verbLowCut", 150.0f }, { "verbHighCut", 14000.0f }, { "shimAmount", 78.0f },
              { "shimTone", 10.0f }, { "shimSmooth", 85.0f }, { "shimBloom", 75.0f },
              { "shimIntoVerb", 90.0f }, { "charAmount", 12.0f }, { "charAge", 25.0f },
              { "charWow", 30.0f }, { "charSat", 25.0f }, { "charTone", 75.0f },
              { "lowCut", 120.0f }, { "gloss", 45.0f }
          }) },
        { "Fog Bank",
          "Swell: the bloom fades up slowly out of nothing into a drifting Air hall, a half-note Vault echo wandering far beneath it, Air shimmer dissolved inside, and a thick gloss that sinks under the vocal when it returns.",
          rfPresetOver ({
              { "hold", 200.0f }, { "attack", 150.0f }, { "release", 900.0f },
              { "tail", 75.0f }, { "duck", 70.0f }, { "escape", 65.0f },
              { "delaySync", 1.0f }, { "delayMs", 1000.0f }, { "feedback", 30.0f },
              { "delayType", 6.0f }, { "delayMotion", 2.0f }, { "delayMix", 45.0f },
              { "delayLowCut", 200.0f }, { "delayHighCut", 8000.0f }, { "verbType", 4.0f },
              { "reverbSize", 70.0f }, { "verbPre", 40.0f }, { "verbDamp", 60.0f },
              { "verbMix", 60.0f }, { "verbLowCut", 160.0f }, { "verbHighCut", 18000.0f },
              { "verbFx", 3.0f }, { "shimAmount", 40.0f }, { "shimSmooth", 75.0f },
              { "shimBloom", 55.0f }, { "shimVoicing", 4.0f }, { "shimIntoVerb", 95.0f },
              { "charAmount", 30.0f }, { "charAge", 40.0f }, { "charWow", 35.0f },
              { "charSat", 20.0f }, { "charTone", 55.0f }, { "lowCut", 130.0f },
              { "gloss", 65.0f }, { "glossLpf", 1.0f }
          }) },
        { "Canyon Run",
          "Cinematic, reverb only: no repeats, just a vast Air hall lifting slowly out of the last word and hanging for seconds, the top end outliving the body, with a big bright gloss keeping the sky lit until the singer returns.",
          rfPresetOver ({
              { "hold", 180.0f }, { "attack", 180.0f }, { "release", 900.0f },
              { "tail", 78.0f }, { "escape", 70.0f }, { "delaySync", 2.0f },
              { "delayMs", 500.0f }, { "feedback", 30.0f }, { "routing", 1.0f },
              { "verbType", 4.0f }, { "reverbSize", 85.0f }, { "verbPre", 40.0f },
              { "verbDamp", 70.0f }, { "verbMix", 100.0f }, { "verbLowCut", 80.0f },
              { "shimAmount", 25.0f }, { "shimTone", 20.0f }, { "shimSmooth", 70.0f },
              { "shimVoicing", 4.0f }, { "shimIntoVerb", 85.0f }, { "charAmount", 8.0f },
              { "charAge", 10.0f }, { "charWow", 10.0f }, { "charSat", 20.0f },
              { "charTone", 80.0f }, { "lowCut", 60.0f }, { "gloss", 70.0f }
          }) }
    };
    // The vector is const and never changed after construction, so references and indices into it
    // stay valid for the rest of the program.
    return presets;
}

// Reports whether parameterId is one of a fixed set of ids. The match is exact and case-sensitive,
// so "Mix", "delayMix" and an empty string all give false.
bool rfIsUnrouted (const std::string& parameterId)
{
    // None of these five ids appears in rfStockValues(), so no preset built from it ever carries a
    // value for them.
    static const std::array<const char*, 5> unrouted { "threshold", "autoThresh", "throwLevel", "mix", "output" };

    // Comparing a std::string with a const char* compares the characters, not the pointers, so the
    // literals match by content. The loop is a linear search that returns at the first match.
    for (auto* id : unrouted)
        if (parameterId == id)
            return true;

    // Reached for any id not listed, including ids the plugin does not know at all.
    return false;
}
