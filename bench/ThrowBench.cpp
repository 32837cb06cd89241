// Speed of the whole processor and of each delay and reverb type, at 48 kHz, stereo,
// 512-sample blocks, on a vocal-like input with phrases and rests.
#include "plugin/FactoryRoutes.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/VocalLikeSignal.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <juce_events/juce_events.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

const std::vector<float>& vocal()
{
    static const auto signal = VocalLikeSignal {}.render (kRate, 20.0);
    return signal;
}

void setReal (RoadflareProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Processes the vocal in blocks for as long as the benchmark runs; reports time per block and
    the real-time factor (CPU time / audio time, in percent of one core). */
void runProcessor (benchmark::State& state, RoadflareProcessor& processor)
{
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    const auto& input = vocal();
    size_t position = 0;
    const auto cpuStart = std::clock();

    for (auto _ : state)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const float sample = input[position];
            buffer.setSample (0, i, sample);
            buffer.setSample (1, i, sample);
            position = (position + 1) % input.size();
        }
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * kBlock);
    // CPU time over audio time, in percent of one core.
    const double cpuSeconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double audioSeconds = (double) state.iterations() * kBlock / kRate;
    state.counters["cpu_percent"] = 100.0 * cpuSeconds / audioSeconds;
}

void route (benchmark::State& state)
{
    RoadflareProcessor processor;
    processor.applyPreset ((int) state.range (0));
    state.SetLabel (rfFactoryPresets()[(size_t) state.range (0)].name);
    runProcessor (state, processor);
}

void delayType (benchmark::State& state)
{
    RoadflareProcessor processor;
    setReal (processor, "routing", 0.0f);   // "Delay"
    setReal (processor, "delayType", (float) state.range (0));
    runProcessor (state, processor);
}

void verbType (benchmark::State& state)
{
    RoadflareProcessor processor;
    setReal (processor, "routing", 1.0f);   // "Reverb"
    setReal (processor, "verbType", (float) state.range (0));
    runProcessor (state, processor);
}
} // namespace

BENCHMARK (route)->DenseRange (0, kNumFactoryRoutes - 1)->Unit (benchmark::kMicrosecond);
BENCHMARK (delayType)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (verbType)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
