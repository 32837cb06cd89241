#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The demo take: a synthesised, vocal-like lead with sung phrases of different lengths and the
    rests between them, so every kind of gap a throw fills is heard. Mono, deterministic. */
class DemoVocal
{
public:
    /** The whole take at this sample rate. */
    static juce::AudioBuffer<float> render (double sampleRate);
};
