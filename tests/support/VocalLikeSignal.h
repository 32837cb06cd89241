#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

/** A vocal-like test signal: sung phrases of a few syllables on a harmonic tone with a little
    vibrato and breath noise, separated by rests. Deterministic for a given rate. */
struct VocalLikeSignal
{
    double phraseSeconds = 2.0;   // length of a sung phrase
    double restSeconds = 1.5;     // silence after it
    float peak = 0.3f;            // about -10 dBFS at the loudest syllable

    /** Mono samples for the given duration. */
    std::vector<float> render (double sampleRate, double seconds) const
    {
        std::vector<float> out (static_cast<size_t> (seconds * sampleRate));
        const double period = phraseSeconds + restSeconds;
        const double twoPi = 6.283185307179586;
        double phase = 0.0;
        uint32_t noise = 12345u;

        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            const double inPhrase = std::fmod (t, period);
            const int phraseIndex = static_cast<int> (t / period);
            if (inPhrase >= phraseSeconds)
            {
                out[i] = 0.0f;
                continue;
            }

            // Four legato syllables per phrase: the level dips between them (about 9 dB) but the
            // voice never stops until the phrase ends; a 20 ms fade at each end of the phrase.
            const double syllable = std::fmod (inPhrase, phraseSeconds / 4.0) / (phraseSeconds / 4.0);
            const double edges = std::min (1.0, std::min (inPhrase, phraseSeconds - inPhrase) / 0.02);
            const double envelope = edges * (0.35 + 0.65 * std::sin (3.141592653589793 * syllable))
                                    * (0.7 + 0.3 * std::sin (twoPi * 0.5 * inPhrase));
            const double pitch = 196.0 * (1.0 + 0.25 * (phraseIndex % 3)) * (1.0 + 0.01 * std::sin (twoPi * 5.5 * t));
            phase += pitch / sampleRate;

            double tone = 0.0;
            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                tone += std::sin (twoPi * harmonic * phase) / harmonic;

            noise = noise * 1664525u + 1013904223u;
            const double breath = (static_cast<double> (noise) / 4294967296.0 - 0.5) * 0.05;
            out[i] = static_cast<float> (peak * envelope * (0.55 * tone + breath));
        }
        return out;
    }
};
