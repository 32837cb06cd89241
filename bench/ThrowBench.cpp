// Speed of the whole processor and of each delay and reverb type, at 48 kHz, stereo,
// 512-sample blocks, on a vocal-like input with phrases and rests.
#include "plugin/FactoryRoutes.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/VocalLikeSignal.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <juce_events/juce_events.h>
#include <new>

// Live heap bytes of the whole program, so a benchmark can weigh what one instance allocates.
namespace
{
std::atomic<long long> liveHeapBytes { 0 };
}

void* operator new (std::size_t size)
{
    // The size is kept in front of the block so that delete can subtract it.
    auto* block = static_cast<std::max_align_t*> (std::malloc (size + sizeof (std::max_align_t)));
    if (block == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*> (block) = size;
    liveHeapBytes += static_cast<long long> (size);
    return block + 1;
}

void operator delete (void* pointer) noexcept
{
    if (pointer == nullptr)
        return;
    auto* block = static_cast<std::max_align_t*> (pointer) - 1;
    liveHeapBytes -= static_cast<long long> (*reinterpret_cast<std::size_t*> (block));
    std::free (block);
}

void* operator new[] (std::size_t size) { return operator new (size); }
void operator delete[] (void* pointer) noexcept { operator delete (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { operator delete (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { operator delete (pointer); }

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

    static_assert (kBlock > 0);
    jassert (input.size() % kBlock == 0);   // whole blocks of the looped vocal, copied as a host would

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, input.data() + position, kBlock);
        buffer.copyFrom (1, 0, input.data() + position, kBlock);
        position = (position + kBlock) % input.size();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * kBlock);
    // CPU time over audio time, in percent of one core.
    const double cpuSeconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double audioSeconds = (double) state.iterations() * kBlock / kRate;
    state.counters["cpu_percent"] = 100.0 * cpuSeconds / audioSeconds;
}

/** Idle: the default route (no gloss) after a phrase whose throw has died away, then 20 s more of
    silence before the timing starts; the timed blocks are silent too. */
void idle (benchmark::State& state)
{
    RoadflareProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    const auto phrase = VocalLikeSignal {}.render (kRate, 2.0);

    auto runBlock = [&] (size_t start)
    {
        if (start >= phrase.size())
        {
            buffer.clear();
        }
        else
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const auto index = start + static_cast<size_t> (i);
                const float sample = index < phrase.size() ? phrase[index] : 0.0f;
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }
        }
        processor.processBlock (buffer, midi);
    };

    // The phrase, then silence until the detector is back to listening with the throw gone
    size_t position = 0;
    for (; position < phrase.size() || processor.getEngine().getDetectorState() != DetectorState::Listening
           || processor.getEngine().getThrowEnv() > 0.0f;
         position += kBlock)
        runBlock (position);
    for (int block = 0; block < static_cast<int> (20.0 * kRate) / kBlock; ++block)
        runBlock (phrase.size());

    const auto cpuStart = std::clock();
    for (auto _ : state)
    {
        runBlock (phrase.size());
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * kBlock);
    const double cpuSeconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double audioSeconds = (double) state.iterations() * kBlock / kRate;
    state.counters["cpu_percent"] = 100.0 * cpuSeconds / audioSeconds;
}

/** Heap bytes one prepared instance holds at the given sample rate, in MB (10^6 bytes). */
void memory (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    long long bytes = 0;
    for (auto _ : state)
    {
        const long long before = liveHeapBytes.load();
        auto processor = std::make_unique<RoadflareProcessor>();
        processor->prepareToPlay (rate, kBlock);
        bytes = liveHeapBytes.load() - before;
        benchmark::DoNotOptimize (processor.get());
    }
    state.counters["heap_mb"] = static_cast<double> (bytes) / 1.0e6;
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
BENCHMARK (idle)->Unit (benchmark::kMicrosecond);
BENCHMARK (memory)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
