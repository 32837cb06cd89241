#pragma once

#include "SoakInput.h"

#include "plugin/PluginProcessor.h"

#include <cstdint>
#include <string>
#include <vector>

/** How one long run is driven. */
struct SoakPlan
{
    SoakInput::Kind input = SoakInput::Kind::vocalLike;
    double sampleRate = 48000.0;
    double seconds = 60.0;
    int blockSize = 512;           // the prepared maximum; every block has this size unless varied
    bool varyBlockSize = false;    // a random size from 0 up to blockSize on every call
    bool automate = true;          // random jumps after the first third of each route's share
    int onlyRoute = -1;            // a factory route for the whole run, or -1 for all twelve in turn
    uint32_t seed = 1;
};

/** What a run saw. */
struct SoakResult
{
    int64_t samplesChecked = 0;        // per channel
    double audioSeconds = 0.0;
    int64_t nonFiniteSamples = 0;
    int64_t samplesAboveFullScale = 0;
    float peak = 0.0f;                 // largest finite output magnitude
    int guardTrips = 0;
    int hotRuns = 0;
    int throwsFired = 0;
    int64_t parameterJumps = 0;
    std::string firstFault;                     // the first bad output sample, with its settings
    std::vector<std::string> guardTripReports;  // the first few guard trips, with their settings
};

/** Runs the twelve factory routes in turn over the plan's input, each for an equal share of the
    run: the route's own values first (with the five unrouted parameters at their defaults), then,
    after a third of its share, random automation of every parameter. Every output sample of both
    channels is checked. */
SoakResult runSoak (const SoakPlan& plan);

/** Every parameter's id and live value on one line. */
std::string describeSettings (const RoadflareProcessor& processor);

/** Records the run's counts as test properties and prints them with a label. */
void recordSoakResult (const std::string& label, const SoakResult& result);

/** Every output sample finite and at most 1.0 in magnitude; the first bad one is reported. */
void expectCleanOutput (const SoakResult& result);

/** No guard tripped; each trip is reported with its input, time, route, settings and latest jumps. */
void expectNoGuardTrips (const SoakResult& result);
