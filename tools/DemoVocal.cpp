#include "DemoVocal.h"

#include <algorithm>

#include "tests/support/VocalLikeSignal.h"

namespace
{
/** A stretch of the take: a number of phrases of one length, each followed by the same rest. */
struct Section
{
    double phraseSeconds;
    double restSeconds;
    int phrases;
    float peak;
};

// Verse-like lines with rests a throw can bloom in, quick pick-ups with short gaps, and one long
// held line that leaves the last throw room to ring out.
constexpr Section kSections[] = {
    { 2.0, 1.5, 2, 0.30f },
    { 1.2, 0.6, 3, 0.26f },
    { 3.0, 3.5, 1, 0.34f },
};

constexpr double kLeadInSeconds = 0.5;
} // namespace

juce::AudioBuffer<float> DemoVocal::render (double sampleRate)
{
    std::vector<float> take ((size_t) (kLeadInSeconds * sampleRate), 0.0f);

    for (const auto& section : kSections)
    {
        VocalLikeSignal voice;
        voice.phraseSeconds = section.phraseSeconds;
        voice.restSeconds = section.restSeconds;
        voice.peak = section.peak;
        const auto samples = voice.render (sampleRate, section.phrases * (section.phraseSeconds + section.restSeconds));
        take.insert (take.end(), samples.begin(), samples.end());
    }

    juce::AudioBuffer<float> buffer (1, (int) take.size());
    std::copy (take.begin(), take.end(), buffer.getWritePointer (0));
    return buffer;
}
