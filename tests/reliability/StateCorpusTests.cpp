#include "SoakInput.h"
#include "StateCheck.h"

#include "tests/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::vector<float> liveValues (const RoadflareProcessor& processor)
{
    std::vector<float> values;
    for (int i = 0; i < RoadflareProcessor::kNumParameters; ++i)
        values.push_back (processor.getParameterValue (i));
    return values;
}
} // namespace

// Replays the saved-state fuzzer's corpus: chunks written by getStateInformation and the mutants
// of them the fuzzer kept for reaching new code in the state handling.
TEST (StateCorpus, EveryChunkRestoresToLegalValuesAndPlays)
{
    auto files = juce::File (ROADFLARE_STATE_CORPUS).findChildFiles (juce::File::findFiles, false);
    files.sort();
    ASSERT_FALSE (files.isEmpty()) << "no corpus in " << ROADFLARE_STATE_CORPUS;

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock chunk;
        ASSERT_TRUE (file.loadFileAsData (chunk));

        RoadflareProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.applyPreset (5);
        restoreState (processor, chunk);
        EXPECT_EQ (findParameterOutOfRange (processor), "");

        // What was restored saves and restores again to the very same values.
        RoadflareProcessor again;
        restoreState (again, saveState (processor));
        EXPECT_EQ (liveValues (again), liveValues (processor));

        // And the engine plays on it: a phrase and its rest come out finite and within full scale.
        SoakInput input (SoakInput::Kind::vocalLike, 48000.0, 1u);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float worst = 0.0f;
        for (int block = 0; block < 330; ++block)
        {
            input.render (buffer.getWritePointer (0), buffer.getWritePointer (1), 512);
            processor.processBlock (buffer, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                {
                    const float sample = buffer.getSample (channel, i);
                    worst = std::isfinite (sample) ? std::max (worst, std::abs (sample)) : INFINITY;
                }
        }
        EXPECT_LE (worst, 1.0f);
    }
}
