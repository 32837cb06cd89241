/*
 * Jumps parameters through setValueNotifyingHost by walking a shuffled cycle of parameter indexes,
 * reshuffling it each time a pass through it ends. beforeBlock decides per block whether to jump,
 * and jumpAll takes as many steps as there are parameters. Each jump records the values before and
 * after it in a bounded deque, which describeRecentJumps prints.
 */
#include "RandomAutomation.h"

#include <algorithm>
#include <numeric>
#include <sstream>

namespace
{
// Upper bound on the entries kept in `recent`.
constexpr size_t kRecentJumpsKept = 12;
}

RandomAutomation::RandomAutomation (RoadflareProcessor& processorToMove, uint32_t seed, double jumpsPerSecondToUse)
    : processor (processorToMove), random (seed), jumpsPerSecond (jumpsPerSecondToUse),
      cycle (RoadflareProcessor::kParameterIds.size())
{
    // Fills the indexes 0 to n-1, then shuffles them with the seeded engine, so the first pass is
    // fixed for each seed.
    std::iota (cycle.begin(), cycle.end(), size_t { 0 });
    std::shuffle (cycle.begin(), cycle.end(), random);
}

void RandomAutomation::beforeBlock (double blockSeconds, double now)
{
    std::uniform_real_distribution<double> chance (0.0, 1.0);
    // The chance of jumping is jumpsPerSecond × blockSeconds. At 8 per second and 256-sample
    // blocks at 48 kHz that is about 0.043, and once the product reaches 1 every block jumps.
    if (chance (random) >= jumpsPerSecond * blockSeconds)
        return;

    std::uniform_int_distribution<int> howMany (1, 3);
    for (int n = howMany (random); n > 0; --n)
        jumpNext (now);
}

void RandomAutomation::jumpAll (double now)
{
    // Takes the next cycle.size() positions of the cycle, reshuffling if a pass ends along the
    // way.
    for (size_t n = 0; n < cycle.size(); ++n)
        jumpNext (now);
}

void RandomAutomation::jumpNext (double now)
{
    // At the end of a pass the order is reshuffled before any index repeats.
    if (cyclePosition == cycle.size())
    {
        std::shuffle (cycle.begin(), cycle.end(), random);
        cyclePosition = 0;
    }

    const size_t index = cycle[cyclePosition++];
    const char* id = RoadflareProcessor::kParameterIds[index];
    auto* parameter = processor.parameters.getParameter (id);

    // One jump in five goes to an end of the range, where edge cases live.
    std::uniform_real_distribution<float> normalised (0.0f, 1.0f);
    std::uniform_int_distribution<int> kindOfJump (0, 9);
    const int kind = kindOfJump (random);
    const float target = kind == 0 ? 0.0f : kind == 1 ? 1.0f : normalised (random);

    // Both logged values are read back from the processor, so "to" is what it reports after the
    // jump, not the normalised target.
    const float from = processor.getParameterValue (static_cast<int> (index));
    parameter->setValueNotifyingHost (target);
    ++jumps;

    recent.push_back ({ now, id, from, processor.getParameterValue (static_cast<int> (index)) });
    // Keeps only the newest kRecentJumpsKept jumps, dropping the oldest first.
    if (recent.size() > kRecentJumpsKept)
        recent.pop_front();
}

std::string RandomAutomation::describeRecentJumps() const
{
    std::ostringstream text;
    for (const auto& jump : recent)
        text << "  " << jump.time << " s: " << jump.id << " " << jump.from << " -> " << jump.to << "\n";
    return text.str();
}
