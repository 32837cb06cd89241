/*
 * Runs a two-channel line in which each sample is written once and read twice: at a fixed 1.5 ms,
 * and at a tap that ramps to a new random offset every interval. writeAndMove() does the write and
 * all per-sample motion, so processSample() and the SSE branch of processPair() share it and
 * differ only in how they read.
 */
#include "dsp/delay/JitterEngine.h"

#include <algorithm>

#include "dsp/throw/FastMath.h"

namespace
{
constexpr std::array<uint32_t, 2> channelSeeds { 0x01234567u, 0x89ABCDEFu };
constexpr std::array<int32_t, 2> firstCountdowns { 1, 51 };    // the right channel retargets 50 samples later
constexpr float offsetRelease = 0.002f;     // per sample, towards 0 while the wander is off
constexpr float wetGlide = 0.001f;          // per sample
constexpr float minimumDepth = 0.0001f;     // samples
} // namespace

JitterEngine::JitterEngine()
{
    // Sizing for 44.1 kHz here means that processing before prepare() indexes valid lines.
    resize (sampleRate);
    reset();
}

void JitterEngine::prepare (double newSampleRate)
{
    resize (newSampleRate);
    reset();
}

void JitterEngine::resize (double newSampleRate)
{
    sampleRate = newSampleRate;
    baseDelay = (float) (0.0015 * sampleRate);
    maxDelay = (float) (0.004 * sampleRate);
    size = (int32_t) maxDelay + 4;
    for (auto& channel : channels)
        channel.line.assign ((size_t) size, 0.0f);
}

void JitterEngine::reset() noexcept
{
    for (size_t index = 0; index < channels.size(); ++index)
    {
        auto& channel = channels[index];
        std::fill (channel.line.begin(), channel.line.end(), 0.0f);
        channel.writePos = 0;
        channel.offset = 0.0f;
        channel.target = 0.0f;
        channel.step = 0.0f;
        // Fixed seeds and countdowns make every reset replay the same wander.
        channel.countdown = firstCountdowns[index];
        channel.seed = channelSeeds[index];
    }
    wetSmoothed = wetTarget;
}

void JitterEngine::setParams (float depthSamples, int32_t intervalSamples, float wetAmount) noexcept
{
    depth = depthSamples;
    // This is a comparison rather than a sign test, so a NaN depth also switches the wander off.
    enabled = depth > minimumDepth;
    interval = std::max (1, intervalSamples);
    wetTarget = std::clamp (wetAmount, 0.0f, 1.0f);
}

int32_t JitterEngine::writeAndMove (int channelIndex, float input) noexcept
{
    auto& channel = channels[(size_t) channelIndex];

    const auto written = channel.writePos;
    channel.line[(size_t) written] = input;
    if (++channel.writePos >= size)
        channel.writePos = 0;

    if (enabled)
    {
        // A straight ramp to each new random target, reached after one interval.
        if (channel.countdown-- <= 1)
        {
            channel.countdown = interval;
            channel.seed = channel.seed * 1664525u + 1013904223u;     // 32-bit linear congruential generator
            // Read as signed and scaled by 2^-31, the state lies in -1..1, so the target stays
            // within +/- depth samples.
            channel.target = (float) ((int32_t) channel.seed * (1.0 / 2147483648.0)) * depth;
            // Because the distance is spread over one interval, the ramp lands exactly on the
            // target just as the next retarget fires.
            channel.step = (channel.target - channel.offset) / (float) interval;
        }
        channel.offset += channel.step;
    }
    else
    {
        // This is a one-pole decay that shrinks the offset by 0.2% per sample, leaving about 0.37
        // of it after 500 samples.
        channel.offset += (0.0f - channel.offset) * offsetRelease;
    }

    if (channelIndex == 0)
        wetSmoothed += (wetTarget - wetSmoothed) * wetGlide;
    return written;
}

float JitterEngine::wanderDelay (const Channel& channel) const noexcept
{
    const float wanted = channel.offset + baseDelay;
    // The floor of 1 sample keeps the read and its interpolation partner on samples already
    // written; for example, an offset of -100 with a base of 72 gives 1.
    return wanted < 1.0f ? 1.0f : std::min (wanted, maxDelay);
}

float JitterEngine::processSample (int channelIndex, float input) noexcept
{
    const auto written = writeAndMove (channelIndex, input);
    const auto& channel = channels[(size_t) channelIndex];

    double dryPosition = written - (double) baseDelay;
    while (dryPosition < 0.0)
        dryPosition += size;
    const float dry = readLine (channel.line, dryPosition);

    const float delay = wanderDelay (channel);
    double wanderPosition = written - (double) delay;
    while (wanderPosition < 0.0)
        wanderPosition += size;
    while (wanderPosition >= size)
        wanderPosition -= size;
    const float wandering = readLine (channel.line, wanderPosition);

    return wetSmoothed * wandering + (1.0f - wetSmoothed) * dry;
}

void JitterEngine::processPair (float& left, float& right) noexcept
{
#if ROADFLARE_FAST_MATH_SSE
    // Both taps are 1 sample or more behind the write and inside the line, where the split of the
    // distance in float gives the numbers of the split in double (FastMath::readPointsBehind4)
    const auto writtenLeft = writeAndMove (0, left);
    const auto writtenRight = writeAndMove (1, right);
    const auto& [first, second] = channels;
    // The lanes run dry left, dry right, wandering left, wandering right, in the same order as
    // lines and taps below.
    const __m128 distances = _mm_setr_ps (baseDelay, baseDelay, wanderDelay (first), wanderDelay (second));
    const auto points = FastMath::readPointsBehind4 (distances, _mm_setr_epi32 (writtenLeft, writtenRight, writtenLeft, writtenRight),
                                                     _mm_set1_epi32 (size));
    const float* const lines[4] { first.line.data(), second.line.data(), first.line.data(), second.line.data() };
    alignas (16) float taps[4];   // dry left, dry right, wandering left, wandering right
    _mm_store_ps (taps, FastMath::blendAt4 (lines, points));

    left = wetSmoothed * taps[2] + (1.0f - wetSmoothed) * taps[0];
    right = wetSmoothed * taps[3] + (1.0f - wetSmoothed) * taps[1];
#else
    left = processSample (0, left);
    right = processSample (1, right);
#endif
}

float JitterEngine::readLine (const std::vector<float>& line, double position) const noexcept
{
    const auto index = (int32_t) position;
    const auto fraction = (float) (position - index);
    // The interpolation partner wraps past the end of the line to slot 0.
    const auto next = index + 1 < size ? index + 1 : 0;
    return (1.0f - fraction) * line[(size_t) index] + fraction * line[(size_t) next];
}
