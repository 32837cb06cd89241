/*
 * Drives one processor through a long run. It steps through the factory routes in equal shares of
 * the planned length, renders the chosen input block by block into processBlock, and checks every
 * output sample and the engine's guard count after each block. Faults and guard trips are written
 * up with input, time, route, settings and recent automation jumps, but only the first bad sample
 * and the first six blocks with trips are kept as text. The remaining functions turn a SoakResult
 * into test properties, console output and gtest expectations.
 */
#include "SoakRun.h"

#include "RandomAutomation.h"

#include "plugin/FactoryRoutes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>

namespace
{
constexpr double kJumpsPerSecond = 4.0;
// Caps the stored guard trip reports; trips beyond it are still counted.
constexpr size_t kGuardTripsReported = 6;

void unroutedToDefaults (RoadflareProcessor& processor)
{
    // Runs before each route is applied, so parameters the route does not set begin every share at
    // their defaults instead of where the previous share's automation left them.
    for (auto* id : RoadflareProcessor::kParameterIds)
        if (rfIsUnrouted (id))
            if (auto* parameter = processor.parameters.getParameter (id))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

std::string describeMoment (const SoakPlan& plan, RoadflareProcessor& processor, double seconds, const RandomAutomation& automation)
{
    std::ostringstream text;
    text << SoakInput::nameOf (plan.input) << " at " << plan.sampleRate << " Hz, " << seconds << " s into the run, route \""
         << processor.getProgramName (processor.getCurrentProgram()) << "\"\n  settings: " << describeSettings (processor) << "\n";
    const auto jumps = automation.describeRecentJumps();
    if (! jumps.empty())
        text << "  latest jumps:\n" << jumps;
    return text.str();
}
} // namespace

std::string describeSettings (const RoadflareProcessor& processor)
{
    std::ostringstream text;
    for (size_t i = 0; i < RoadflareProcessor::kParameterIds.size(); ++i)
        text << (i == 0 ? "" : " ") << RoadflareProcessor::kParameterIds[i] << "=" << processor.getParameterValue (static_cast<int> (i));
    return text.str();
}

SoakResult runSoak (const SoakPlan& plan)
{
    RoadflareProcessor processor;
    processor.prepareToPlay (plan.sampleRate, plan.blockSize);

    SoakInput input (plan.input, plan.sampleRate, plan.seed);
    RandomAutomation automation (processor, plan.seed, kJumpsPerSecond);
    // A generator of its own, so drawing block sizes takes no draws from the input or the
    // automation.
    std::mt19937 blockSizes (plan.seed + 1000u);
    // Zero is included, so the processor also gets empty blocks; done simply does not advance for
    // them.
    std::uniform_int_distribution<int> anyBlockSize (0, plan.blockSize);

    juce::AudioBuffer<float> buffer (2, plan.blockSize);
    juce::MidiBuffer midi;
    SoakResult result;

    // A fixed route takes the whole run as a single share.
    const int routes = plan.onlyRoute >= 0 ? 1 : kNumFactoryRoutes;
    const auto totalSamples = static_cast<int64_t> (plan.seconds * plan.sampleRate);
    int64_t done = 0;
    int guardsSeen = 0;

    for (int share = 0; share < routes; ++share)
    {
        unroutedToDefaults (processor);
        processor.applyPreset (plan.onlyRoute >= 0 ? plan.onlyRoute : share);

        // Example: 60 s at 48 kHz is 2,880,000 samples, so with twelve routes share 0 ends at
        // 240,000 and its automation starts at 80,000. The last block may overrun shareEnd, so
        // each share starts from the actual done.
        const int64_t shareEnd = totalSamples * (share + 1) / routes;
        const int64_t automationStart = done + (shareEnd - done) / 3;

        while (done < shareEnd)
        {
            const int numSamples = plan.varyBlockSize ? anyBlockSize (blockSizes) : plan.blockSize;
            const double now = static_cast<double> (done) / plan.sampleRate;
            if (plan.automate && done >= automationStart)
                automation.beforeBlock (numSamples / plan.sampleRate, now);

            // A view of the first numSamples samples: a host may send fewer than it prepared.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, numSamples);
            input.render (block.getWritePointer (0), block.getWritePointer (1), numSamples);
            processor.processBlock (block, midi);

            for (int channel = 0; channel < 2; ++channel)
            {
                const float* samples = block.getReadPointer (channel);
                for (int i = 0; i < numSamples; ++i)
                {
                    const float sample = samples[i];
                    const bool finite = std::isfinite (sample);
                    if (finite)
                        result.peak = std::max (result.peak, std::abs (sample));
                    if (finite && std::abs (sample) <= 1.0f)
                        continue;

                    // Non-finite samples and finite ones above 1.0 are counted apart; the peak
                    // only takes finite values.
                    ++(finite ? result.samplesAboveFullScale : result.nonFiniteSamples);
                    // Only the first bad sample is written up; later ones are only counted.
                    if (result.firstFault.empty())
                    {
                        std::ostringstream text;
                        text << "output " << sample << " on channel " << channel << ", sample " << (done + i) << ", "
                             << describeMoment (plan, processor, static_cast<double> (done + i) / plan.sampleRate, automation);
                        result.firstFault = text.str();
                    }
                }
            }

            // The engine's count is cumulative over the run, so its difference from the previous
            // block is the number of trips in this one.
            const int guards = processor.getEngine().getGuardCount();
            if (guards != guardsSeen && result.guardTripReports.size() < kGuardTripsReported)
            {
                std::ostringstream text;
                text << (guards - guardsSeen) << " guard trip(s) in the block of " << numSamples << " samples starting at sample " << done
                     << ", " << describeMoment (plan, processor, now, automation);
                result.guardTripReports.push_back (text.str());
            }
            // Updated even once the report cap is reached, so each report counts only its own
            // block's trips.
            guardsSeen = guards;
            done += numSamples;
        }
    }

    result.samplesChecked = done;
    result.audioSeconds = static_cast<double> (done) / plan.sampleRate;
    // The totals come from the one processor that ran every share, so they cover the whole run.
    result.guardTrips = processor.getEngine().getGuardCount();
    result.hotRuns = processor.getEngine().getHotCount();
    result.throwsFired = processor.getEngine().getThrowsFired();
    result.parameterJumps = automation.jumpsMade();
    return result;
}

void recordSoakResult (const std::string& label, const SoakResult& result)
{
    using testing::Test;
    // Doubles and 64-bit counts are recorded as strings, the int counts as they are.
    Test::RecordProperty ("audioSeconds", std::to_string (result.audioSeconds));
    Test::RecordProperty ("guardTrips", result.guardTrips);
    Test::RecordProperty ("hotRuns", result.hotRuns);
    Test::RecordProperty ("throwsFired", result.throwsFired);
    Test::RecordProperty ("parameterJumps", std::to_string (result.parameterJumps));
    Test::RecordProperty ("peak", std::to_string (result.peak));

    std::cout << "[ soak     ] " << label << ": " << result.audioSeconds << " s of audio, " << result.parameterJumps
              << " parameter jumps, " << result.throwsFired << " throws, guard trips " << result.guardTrips
              << ", hot runs " << result.hotRuns << ", output peak " << result.peak << std::endl;
}

void expectCleanOutput (const SoakResult& result)
{
    EXPECT_GT (result.samplesChecked, 0);
    // The first fault's description is attached to whichever of these expectations fails.
    EXPECT_EQ (result.nonFiniteSamples, 0) << result.firstFault;
    EXPECT_EQ (result.samplesAboveFullScale, 0) << result.firstFault;
}

void expectNoGuardTrips (const SoakResult& result)
{
    std::string reports;
    // The stored reports, at most six, are joined into the failure message, while the count
    // compared is the full total.
    for (const auto& report : result.guardTripReports)
        reports += report;
    EXPECT_EQ (result.guardTrips, 0) << reports;
}
