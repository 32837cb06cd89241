#pragma once

#include <string>
#include <utility>
#include <vector>

/** One parameter setting of a route: the parameter id and its value in the parameter's own
    unit (ms, %, Hz, dB; a choice as its index, a switch as 0 or 1). */
using RfValue = std::pair<std::string, float>;
using RfValueList = std::vector<RfValue>;

/** A factory route: a complete sound setup for the 39 routed parameters. */
struct RfPreset
{
    std::string name;
    std::string description;
    RfValueList values; // always all 39 routed parameters, in stock-list order
};

/** The number of factory routes. */
constexpr int kNumFactoryRoutes = 12;

/** The stock list: the 39 routed parameters at their defaults, in application order. */
const RfValueList& rfStockValues();

/** A copy of the stock list with each override applied in turn to the entry with exactly the
    same id. Unknown ids change nothing; a repeated id keeps its later value. */
RfValueList rfPresetOver (const RfValueList& overrides);

/** The twelve factory routes, built once on first use. */
const std::vector<RfPreset>& rfFactoryPresets();

/** True for the five parameters no route ever touches (threshold, auto threshold, throw
    level, mix and output). */
bool rfIsUnrouted (const std::string& parameterId);
