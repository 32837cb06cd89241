#pragma once

/** The settings of one block, built by the processor from the 44 parameters.

    Every member is named after its parameter id and holds the parameter's real value:
    ms, %, dB and Hz as the parameter shows them, a choice as its index from 0, a switch as
    0 or 1. The defaults are the parameters' defaults. */
struct ThrowSettings
{
    float threshold = -32.0f;        // dB
    float autoThresh = 1.0f;         // switch
    float hold = 150.0f;             // ms
    float attack = 110.0f;           // ms
    float release = 350.0f;          // ms
    float delaySync = 3.0f;          // choice: "1/8."
    float delayMs = 350.0f;          // ms
    float feedback = 40.0f;          // %
    float verbType = 0.0f;           // choice: "Plate"
    float reverbSize = 45.0f;        // %
    float tail = 55.0f;              // %
    float duck = 80.0f;              // %
    float throwLevel = 0.0f;         // dB
    float mix = 50.0f;               // %
    float escape = 40.0f;            // %
    float charAmount = 20.0f;        // %
    float charAge = 30.0f;           // %
    float charWow = 25.0f;           // %
    float charSat = 30.0f;           // %
    float charTone = 65.0f;          // %
    float delayType = 0.0f;          // choice: "Clean Breakout"
    float routing = 2.0f;            // choice: "Delay > Verb"
    float delayMix = 100.0f;         // %
    float verbMix = 65.0f;           // %
    float lowCut = 20.0f;            // Hz
    float delayWidth = 100.0f;       // %
    float delayLowCut = 20.0f;       // Hz
    float delayHighCut = 20000.0f;   // Hz
    float verbPre = 15.0f;           // ms
    float verbDamp = 55.0f;          // %
    float verbLowCut = 20.0f;        // Hz
    float verbHighCut = 20000.0f;    // Hz
    float verbConfirm = 250.0f;      // ms
    float shimAmount = 45.0f;        // %
    float output = 0.0f;             // dB
    float verbFx = 0.0f;             // choice: "Normal"
    float delayMotion = 0.0f;        // choice: "Straight"
    float shimTone = 0.0f;           // %
    float shimSmooth = 60.0f;        // %
    float shimBloom = 50.0f;         // %
    float shimVoicing = 0.0f;        // choice: "Velvet"
    float shimIntoVerb = 70.0f;      // %
    float gloss = 0.0f;              // %
    float glossLpf = 0.0f;           // switch

    double bpm = 120.0;              // host tempo, read once per block
    bool isPlaying = true;           // host play state, read once per block
};
