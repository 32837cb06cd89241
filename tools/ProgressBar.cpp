/*
 * Draws one self-overwriting status line on standard error. Each update returns to the line start
 * with a carriage return, prints a 30-cell bar, the percent of the input done, the seconds done
 * out of the total, any tail past the input and the speed, then erases the rest of the line with
 * an ANSI clear-to-end code. After the first draw, redraws are limited to one every 100 ms.
 * finish, which the destructor also calls, wipes the line only if something was drawn.
 */
#include "ProgressBar.h"

#include <cstdio>

namespace
{
constexpr int kBarWidth = 30;
constexpr double kRedrawIntervalMs = 100.0;
} // namespace

ProgressBar::ProgressBar (bool shouldDraw, double sampleRateOfRender, juce::int64 inputLength)
    : enabled (shouldDraw),
      sampleRate (sampleRateOfRender),
      inputSamples (inputLength),
      startMs (juce::Time::getMillisecondCounterHiRes())
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

double ProgressBar::getElapsedSeconds() const
{
    return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
}

double ProgressBar::getRealTimeFactor (juce::int64 samplesDone) const
{
    const double elapsed = getElapsedSeconds();
    // Audio seconds divided by wall seconds: 441000 samples at 44100 Hz done in 2 s gives 5.0x. A
    // zero elapsed time returns 0 rather than dividing by zero.
    return elapsed > 0.0 ? ((double) samplesDone / sampleRate) / elapsed : 0.0;
}

void ProgressBar::update (juce::int64 samplesDone)
{
    if (! enabled)
        return;

    const double now = juce::Time::getMillisecondCounterHiRes();
    // The first call always draws because drawn is still false, so lastDrawMs starting at zero
    // never holds it back.
    if (drawn && now - lastDrawMs < kRedrawIntervalMs)
        return;
    lastDrawMs = now;

    const bool inTail = samplesDone > inputSamples;
    // In the tail the fraction clamps at 1, so the bar stays full. An empty input shows 100% at
    // once. Example: 22050 of 44100 samples gives 0.5, which is 15 filled cells and " 50%".
    const double fraction = inputSamples > 0 ? juce::jmin (1.0, (double) samplesDone / (double) inputSamples) : 1.0;
    const int filled = (int) (fraction * kBarWidth);

    juce::String line ("\r[");
    line << juce::String::repeatedString ("#", filled) << juce::String::repeatedString ("-", kBarWidth - filled) << "] "
         << juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) << "%  "
         << juce::String ((double) juce::jmin (samplesDone, inputSamples) / sampleRate, 1) << " of "
         << juce::String ((double) inputSamples / sampleRate, 1) << " s";

    if (inTail)
        line << " + tail " << juce::String ((double) (samplesDone - inputSamples) / sampleRate, 1) << " s";

    line << "  " << juce::String (getRealTimeFactor (samplesDone), 1) << "x real time\x1b[K";

    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
    drawn = true;
}

void ProgressBar::finish()
{
    if (! drawn)
        return;

    std::fputs ("\r\x1b[K", stderr);
    std::fflush (stderr);
    drawn = false;
}
