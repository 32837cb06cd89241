// Audio as hosts deliver it: every session rate and block size, a host that sends fewer samples
// than it prepared for or a different count on every call, silence after the tails, and hosts
// with and without a play head.
#include "BlockRunner.h"
#include "HostedPlugin.h"
#include "ScriptedPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <ostream>
#include <string>

namespace
{
/** One way a host runs its callback: the size it prepares for and the size it sends (0: a
    different size on every call, from 1 up to the prepared size). */
struct BlockCase
{
    const char* name;
    int prepared, sent;
};

const BlockCase kBlockCases[] = {
    { "Single", 1, 1 },
    { "Two", 2, 2 },
    { "Odd31", 31, 31 },
    { "Pow64", 64, 64 },
    { "Pow512", 512, 512 },
    { "Odd1000", 1000, 1000 },
    { "Max4096", 4096, 4096 },
    { "FewerThanPrepared", 4096, 300 },
    { "OneOfPrepared", 512, 1 },
    { "VaryingUpTo4096", 4096, 0 },
    { "VaryingUpTo64", 64, 0 },
};

const double kRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

class SessionRate : public testing::TestWithParam<double> {};

/** Output energies (sums of squares) of the vocal's first phrase, which ends at 2 s, and of the
    first second of the throw into the rest after it, where the input is silent. */
struct PhraseAndThrow
{
    double phrase = 0.0, throwOnly = 0.0;
};

/** A fresh prepare, then the phrase and its throw processed in the case's blocks. */
PhraseAndThrow energiesOf (juce::AudioPluginInstance& plugin, double rate, const BlockCase& c)
{
    plugin.prepareToPlay (rate, c.prepared);
    BlockRunner runner (plugin, rate, c.prepared, c.sent);
    const auto phrase = runner.run (2.0, BlockRunner::Input::vocal);
    const auto rest = runner.run (1.0, BlockRunner::Input::silence);
    plugin.releaseResources();
    EXPECT_TRUE (phrase.allFinite && rest.allFinite) << c.name;
    return { phrase.energy, rest.energy };
}

double decibelsBetween (double energy, double reference) { return 10.0 * std::log10 (energy / reference); }
} // namespace

TEST_P (SessionRate, EveryBlockSizeGivesTheSameSoundAndNothingNonFinite)
{
    // One instance taken through every block arrangement at this rate, released and prepared
    // again in between as hosts do. How the host slices the audio must not change the sound:
    // the phrase and the throw after it come out with the same energy as in 512-sample blocks,
    // within a small margin for the parameter smoothing done once per block.
    const double rate = GetParam();
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    const auto reference = energiesOf (*plugin, rate, { "Reference", 512, 512 });
    ASSERT_GT (reference.phrase, 0.0);
    ASSERT_GT (reference.throwOnly, 0.0) << "no throw into the rest";

    for (const auto& c : kBlockCases)
    {
        SCOPED_TRACE (c.name);
        const auto energies = energiesOf (*plugin, rate, c);
        EXPECT_NEAR (decibelsBetween (energies.phrase, reference.phrase), 0.0, 0.5);
        EXPECT_NEAR (decibelsBetween (energies.throwOnly, reference.throwOnly), 0.0, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P (HostAudio, SessionRate, testing::ValuesIn (kRates),
                          [] (const testing::TestParamInfo<double>& info)
                          { return std::to_string ((int) info.param) + "Hz"; });

namespace
{
/** The settings that make the longest, loudest tail: a Free time of two seconds at the highest
    feedback, the largest space, the longest tail and the full escape. */
const std::pair<const char*, float> kLongestTail[] = {
    { "Delay Time", 1.0f }, { "Free Time", 1.0f }, { "Feedback", 1.0f }, { "Reverb Size", 1.0f },
    { "Tail", 1.0f }, { "Escape", 1.0f }, { "Verb Hold", 0.0f }, { "Shimmer", 1.0f }, { "Gloss Over", 1.0f },
    { "Throw Level", 1.0f },
};

class TailProgram : public testing::TestWithParam<int> {};

/** -120 dBFS: far below the last bit of a 16-bit file and of any converter's noise floor. */
constexpr float kSilence = 1.0e-6f;

/** Longer than any tail the knobs allow: a tail still sounding then is kept alive by noise, DC
    or self-oscillation rather than dying away. */
constexpr double kLongestDyingSeconds = 240.0;
} // namespace

TEST_P (TailProgram, SilenceInGivesSilenceOutOnceTheTailsHaveDied)
{
    // A program plays one sung phrase; then, with silence in, its throw dies away to silence
    // and stays there. The case past the programs is the longest tail the knobs allow.
    constexpr double rate = 44100.0;
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    if (GetParam() < 12)
    {
        ASSERT_TRUE (HostedPlugin::selectProgram (*plugin, GetParam()));
    }
    else
    {
        for (const auto& [name, value] : kLongestTail)
        {
            auto* parameter = HostedPlugin::byName (*plugin, name);
            ASSERT_NE (parameter, nullptr) << name;
            parameter->setValueNotifyingHost (value);
        }
    }
    HostedPlugin::pumpMessages (50);
    plugin->prepareToPlay (rate, 512);
    BlockRunner runner (*plugin, rate, 512, 512);

    // Before any input: silence in gives silence out from the first sample.
    EXPECT_EQ (runner.run (0.5, BlockRunner::Input::silence).peak, 0.0f);

    // The first phrase (2 s) and the first second of its throw.
    EXPECT_TRUE (runner.run (2.0, BlockRunner::Input::vocal).allFinite);
    const auto throwStart = runner.run (1.0, BlockRunner::Input::silence);
    EXPECT_GT (throwStart.peak, 0.001f) << "no throw after the phrase";

    double seconds = 1.0;
    float atReportedTail = 0.0f;
    for (; seconds < kLongestDyingSeconds; seconds += 1.0)
    {
        const auto window = runner.run (1.0, BlockRunner::Input::silence);
        ASSERT_TRUE (window.allFinite) << seconds << " s after the input stopped";
        if (seconds == 12.0)
            atReportedTail = window.peak;
        if (window.peak < kSilence)
            break;
    }
    std::cout << "[ TAIL     ] " << (GetParam() < 12 ? plugin->getProgramName (GetParam()) : juce::String ("longest tail"))
              << ": below -120 dBFS after " << seconds << " s; at 12 s "
              << juce::Decibels::gainToDecibels (atReportedTail, -200.0f) << " dBFS" << std::endl;
    EXPECT_LT (seconds, kLongestDyingSeconds) << "the tail never died away";

    // And once silent it stays silent.
    EXPECT_LT (runner.run (2.0, BlockRunner::Input::silence).peak, kSilence);
}

INSTANTIATE_TEST_SUITE_P (HostAudio, TailProgram, testing::Range (0, 13),
                          [] (const testing::TestParamInfo<int>& info)
                          { return info.param < 12 ? "Program" + std::to_string (info.param) : std::string ("LongestTail"); });

namespace
{
enum class PlayHeadKind { none, noPosition, stopped, playing, fastTempo };

struct PlayHeadCase
{
    const char* name;
    PlayHeadKind kind;
};

const PlayHeadCase kPlayHeads[] = {
    { "NoPlayHead", PlayHeadKind::none },
    { "NoPosition", PlayHeadKind::noPosition },
    { "Stopped", PlayHeadKind::stopped },
    { "Playing", PlayHeadKind::playing },
    { "PlayingFast", PlayHeadKind::fastTempo },
};

std::ostream& operator<< (std::ostream& os, const PlayHeadCase& c) { return os << c.name; }

class PlayHeadCases : public testing::TestWithParam<PlayHeadCase> {};
} // namespace

TEST_P (PlayHeadCases, ThrowsFireWithOrWithoutAPlayHead)
{
    const auto& c = GetParam();
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    ScriptedPlayHead playHead;
    playHead.setHasPosition (c.kind != PlayHeadKind::noPosition);
    playHead.setPlaying (c.kind != PlayHeadKind::stopped);
    playHead.setBpm (c.kind == PlayHeadKind::fastTempo ? 174.0 : 120.0);
    plugin->setPlayHead (c.kind == PlayHeadKind::none ? nullptr : &playHead);

    plugin->prepareToPlay (48000.0, 256);
    BlockRunner runner (*plugin, 48000.0, 256, 0);
    runner.follow (&playHead);
    EXPECT_TRUE (runner.run (2.0, BlockRunner::Input::vocal).allFinite);
    const auto rest = runner.run (1.5, BlockRunner::Input::silence);
    EXPECT_TRUE (rest.allFinite);
    EXPECT_GT (rest.peak, 0.01f) << "no throw into the rest";
    plugin->setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (HostAudio, PlayHeadCases, testing::ValuesIn (kPlayHeads),
                          [] (const testing::TestParamInfo<PlayHeadCase>& info) { return std::string (info.param.name); });

TEST (HostPlayHead, TheHostTempoSetsTheDelayTime)
{
    // A delay-only throw at a quarter note: the same input at two tempos gives a different
    // output, and at one tempo the same output twice.
    auto render = [] (double bpm)
    {
        auto plugin = HostedPlugin::load();
        std::vector<float> out;
        if (plugin == nullptr)
            return out;
        HostedPlugin::byName (*plugin, "Routing")->setValueNotifyingHost (0.0f);      // Delay
        HostedPlugin::byName (*plugin, "Delay Time")->setValueNotifyingHost (2.0f / 9.0f);  // 1/4
        HostedPlugin::pumpMessages (20);
        ScriptedPlayHead playHead;
        playHead.setBpm (bpm);
        plugin->setPlayHead (&playHead);
        plugin->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // A short click at the start, then silence: the echoes fall at multiples of the delay.
        for (int block = 0; block < 4 * 48000 / 512; ++block)
        {
            buffer.clear();
            if (block < 40)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (c, i, 0.3f * std::sin (0.05f * (float) (block * 512 + i)));
            plugin->processBlock (buffer, midi);
            playHead.advance (512);
            for (int i = 0; i < 512; ++i)
                out.push_back (buffer.getSample (0, i));
        }
        plugin->setPlayHead (nullptr);
        return out;
    };

    const auto slow = render (80.0), slowAgain = render (80.0), fast = render (160.0);
    ASSERT_FALSE (slow.empty());
    ASSERT_EQ (slow.size(), fast.size());
    double differenceSlow = 0.0, differenceTempo = 0.0, energy = 0.0;
    for (size_t i = 0; i < slow.size(); ++i)
    {
        differenceSlow += std::pow (slow[i] - slowAgain[i], 2.0);
        differenceTempo += std::pow (slow[i] - fast[i], 2.0);
        energy += std::pow (slow[i], 2.0);
    }
    EXPECT_EQ (differenceSlow, 0.0);
    EXPECT_GT (differenceTempo, 0.01 * energy);
}

TEST (HostPlayHead, StoppingTheTransportClearsTheRingingThrow)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    ScriptedPlayHead playHead;
    plugin->setPlayHead (&playHead);
    plugin->prepareToPlay (48000.0, 512);
    BlockRunner runner (*plugin, 48000.0, 512, 512);
    runner.follow (&playHead);

    runner.run (2.0, BlockRunner::Input::vocal);
    EXPECT_GT (runner.run (0.5, BlockRunner::Input::silence).peak, 0.01f) << "no throw to clear";

    playHead.setPlaying (false);
    const auto fading = runner.run (0.5, BlockRunner::Input::silence);
    EXPECT_TRUE (fading.allFinite);
    EXPECT_LT (runner.run (1.0, BlockRunner::Input::silence).peak, kSilence) << "tail not cleared after the stop";
    plugin->setPlayHead (nullptr);
}
