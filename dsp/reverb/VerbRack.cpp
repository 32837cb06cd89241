/*
 * Routes a mono send into one of several reverb spaces reached through pointer slots: plate and
 * shimmer through stereo ReverbSpace slots, room and dark through bloom slots, air through one air
 * slot. The constructor fills the slots with member spaces and the bind methods may replace them;
 * every use skips a null slot. prepare() must run before process(). pushParams() turns three
 * shared controls into each space's own settings through apply(). selectType() resets and
 * configures the new space and starts an equal-power crossfade from the old one, which process()
 * advances by one step per sample.
 */
#include "VerbRack.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"

// Clamps raw parameter values into ranges; damping arrives as a percentage, so 40 becomes 0.4.
VerbRack::Controls VerbRack::controlsFromParameters (float verbType, float effectiveSize, float verbPre, float verbDamp) noexcept
{
    Controls controls;
    // A NaN or negative type fails the test and becomes 0; 2.7 is truncated to type 2 when
    // numTypes is above 3.
    const auto type = verbType > 0.0f ? std::min (verbType, static_cast<float> (numTypes - 1)) : 0.0f;
    controls.type = static_cast<int32_t> (type);
    controls.spaceSize = std::clamp (effectiveSize, 0.0f, 1.0f);
    controls.preDelayMs = std::clamp (verbPre, 0.5f, 250.0f);
    controls.damping = std::clamp (verbDamp / 100.0f, 0.0f, 1.0f);
    return controls;
}

VerbRack::VerbRack()
{
    // Defaults to the rack's own spaces, so an unbound rack still plays every type.
    stereoSlots[plateType] = &plate;
    stereoSlots[shimmerType] = &shimmer;
    bloomSlots[0] = &room;
    bloomSlots[1] = &dark;
    airSlot = &air;
}

void VerbRack::bindStereoSpace (int32_t type, ReverbSpace* space) noexcept
{
    // Any other type is ignored and leaves the slots unchanged.
    if (type == plateType || type == shimmerType)
        stereoSlots[static_cast<std::size_t> (type)] = space;
}

void VerbRack::bindBloomSpace (int32_t type, BloomSlot* space) noexcept
{
    if (type == roomType || type == darkType)
        bloomSlots[static_cast<std::size_t> (type - roomType)] = space;
}

void VerbRack::bindAirSpace (AirSlot* space) noexcept
{
    airSlot = space;
}

void VerbRack::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // Every bound space is prepared, not just the active one, so each is ready before selectType()
    // can switch to it.
    for (auto* space : stereoSlots)
        if (space != nullptr)
            space->prepare (sampleRate);
    if (airSlot != nullptr)
        airSlot->prepare (sampleRate);
    for (auto* space : bloomSlots)
        if (space != nullptr)
            space->prepare (sampleRate);

    // Per-sample rise of the crossfade, so a fade lasts crossfadeSeconds x sampleRate samples.
    crossfadeStep = static_cast<float> (1.0 / (crossfadeSeconds * sampleRate));

    // All spaces start empty and any pending fade is dropped; only the active space gets settings
    // here, the others get theirs from apply() when selected.
    for (int32_t type = 0; type < numTypes; ++type)
        resetSpace (type);
    fadingType = -1;
    crossfade = 1.0f;
    apply (activeType);
}

void VerbRack::selectType (int32_t type) noexcept
{
    // Selecting the current type again does not restart a fade.
    if (type == activeType)
        return;

    // If a fade was still running, the space that was fading out leaves the output at once; the
    // old active space keeps its tail and becomes the one that fades out.
    fadingType = activeType;
    activeType = type;
    crossfade = 0.0f;
    resetSpace (activeType);
    apply (activeType);
}

// Values are stored unclamped and sent to both spaces heard during a fade, so the outgoing tail
// follows the controls too.
void VerbRack::pushParams (float newSpaceSize, float newPreDelayMs, float newDamping) noexcept
{
    spaceSize = newSpaceSize;
    preDelayMs = newPreDelayMs;
    damping = newDamping;

    apply (activeType);
    if (fadingType >= 0)
        apply (fadingType);
}

void VerbRack::apply (int32_t type) noexcept
{
    // Maps damping 0..1 to brightness 0.15..0.9; damping 0.4 gives 0.45.
    const auto brightness = 0.75f * damping + 0.15f;

    switch (type)
    {
        case plateType:
            if (auto* space = stereoSlots[plateType])
            {
                // Entries follow the ReverbSpace settings order; the ninth is the input duck here
                // and the shimmer amount below. spaceSize 0.5 gives size 0.525 and decay 0.51.
                const ReverbSpace::SpaceParams values { 0.3f + 0.45f * spaceSize,       // size
                                                        0.2f + 0.62f * spaceSize,       // decay
                                                        std::min (preDelayMs, 118.0f),  // pre-delay, ms
                                                        brightness,
                                                        0.85f,                          // diffusion
                                                        0.2f,                           // modulation
                                                        0.5f,                           // width
                                                        1.0f,                           // wet mix
                                                        0.0f,                           // input duck
                                                        0.0f };                         // drive, dB
                space->setParams (values.data());
            }
            break;

        case shimmerType:
            if (auto* space = stereoSlots[shimmerType])
            {
                // spaceSize 1 gives size 0.8 and decay 0.75; the pre-delay is capped at 148 ms.
                const ReverbSpace::SpaceParams values { 0.45f + 0.35f * spaceSize,      // size
                                                        0.3f + 0.45f * spaceSize,       // decay
                                                        std::min (preDelayMs, 148.0f),  // pre-delay, ms
                                                        brightness,
                                                        0.75f,                          // diffusion
                                                        0.3f,                           // modulation
                                                        0.5f,                           // width
                                                        1.0f,                           // wet mix
                                                        0.35f,                          // shimmer amount
                                                        0.0f };                         // drive, dB
                space->setParams (values.data());
            }
            break;

        case roomType:
        case darkType:
            if (auto* space = bloomSlots[static_cast<std::size_t> (type - roomType)])
                space->apply (bloomSettings (type, spaceSize, preDelayMs, damping));
            break;

        case airType:
            if (airSlot != nullptr)
            {
                AirSettings settings;
                settings.roomSize = spaceSize;
                // Decay runs from 0.1 at size 0 to 0.9 at size 1.
                settings.decay = 0.8f * spaceSize + 0.1f;
                settings.damping = damping;
                settings.preDelayMs = preDelayMs;
                settings.inputLowCutHz = 240.0f;
                airSlot->apply (settings);
            }
            break;

        default:
            break;
    }
}

// Example for room at size 0.5: delay scale 1.2 gives lines of 36.6, 43.56, 49.08 and 53.16 ms,
// mean 45.6 ms; T = 0.4 x e^1.35 ≈ 1.54 s, so the feedback is 10^(-3 x 0.0456 / 1.54) ≈ 0.815,
// below the 0.985 cap.
BloomSettings VerbRack::bloomSettings (int32_t type, float size, float preDelay, float dampingAmount) noexcept
{
    const auto dark = type == darkType;
    const auto scale = std::clamp (size, 0.0f, 1.0f);

    BloomSettings settings;
    // dampingAmount is not clamped here, so values outside 0..1 move the corner beyond the ranges
    // noted.
    settings.dampingHz = dark ? 1400.0f * std::pow (3.4f, dampingAmount)    // 1400 .. 4760 Hz
                              : 3300.0f * std::pow (4.5f, dampingAmount);   // 3300 .. 14850 Hz
    settings.inputHighPassHz = 120.0f;
    settings.inputLowPassHz = dark ? 8000.0f : 15000.0f;

    // Line delays: 0.6 to 1.8 times the base lengths
    const auto delayScale = 0.6f + 1.2f * scale;
    const std::array<float, 4> baseDelaysMs { 30.5f, 36.3f, 40.9f, 44.3f };
    auto meanDelaySeconds = 0.0f;
    for (std::size_t i = 0; i < baseDelaysMs.size(); ++i)
    {
        settings.lineDelayMs[i] = delayScale * baseDelaysMs[i];
        meanDelaySeconds += 0.25f * 0.001f * settings.lineDelayMs[i];
    }

    // Reverb time T; each pass round the network loses 10^(-3 mean delay / T), so -60 dB after T
    const auto reverbSeconds = (dark ? 0.52f : 0.4f) * std::exp (2.7f * scale);
    settings.feedbackGain = std::min (std::pow (10.0f, -3.0f * meanDelaySeconds / reverbSeconds), 0.985f);

    settings.modDepthMs = 0.8f;
    settings.preDelayMs = preDelay;
    return settings;
}

void VerbRack::process (float send, float& outL, float& outR) noexcept
{
    float activeL = 0.0f;
    float activeR = 0.0f;
    // The active space always runs; the outgoing one runs only while a fade is pending.
    run (activeType, send, activeL, activeR);

    if (fadingType < 0)
    {
        outL = activeL;
        outR = activeR;
        return;
    }

    float fadingL = 0.0f;
    float fadingR = 0.0f;
    run (fadingType, send, fadingL, fadingR);

    // Equal power: the new space rises with sin, the old one falls with cos
    const auto angle = crossfade * 1.5707963f;
    const auto rising = FastMath::sin (angle);
    const auto falling = FastMath::cos (angle);
    outL = activeL * rising + fadingL * falling;
    outR = activeR * rising + fadingR * falling;

    // Advanced after mixing, so the first faded sample uses gain 0 for the new space; reaching 1
    // ends the fade and stops running the old space.
    crossfade += crossfadeStep;
    if (crossfade >= 1.0f)
    {
        crossfade = 1.0f;
        fadingType = -1;
    }
}

void VerbRack::run (int32_t type, float in, float& outL, float& outR) noexcept
{
    // Zeroed first so a null slot gives silence; an unknown type returns before kTrim is indexed.
    outL = 0.0f;
    outR = 0.0f;

    switch (type)
    {
        case plateType:
        case shimmerType:
            // Stereo spaces receive the mono send on both inputs.
            if (auto* space = stereoSlots[static_cast<std::size_t> (type)])
                space->process (in, in, outL, outR);
            break;

        case roomType:
        case darkType:
            if (auto* space = bloomSlots[static_cast<std::size_t> (type - roomType)])
                space->process (in, outL, outR);
            break;

        case airType:
            if (airSlot != nullptr)
                airSlot->process (in, outL, outR);
            break;

        default:
            return;
    }

    const auto trim = kTrim[static_cast<std::size_t> (type)];
    outL *= trim;
    outR *= trim;
}

void VerbRack::resetActive() noexcept
{
    // Clears every space currently heard, cancels any fade and reapplies the active settings to
    // the emptied space.
    resetSpace (activeType);
    if (fadingType >= 0)
        resetSpace (fadingType);

    fadingType = -1;
    crossfade = 1.0f;
    apply (activeType);
}

void VerbRack::resetSpace (int32_t type) noexcept
{
    switch (type)
    {
        case plateType:
        case shimmerType:
            if (auto* space = stereoSlots[static_cast<std::size_t> (type)])
                space->reset();
            break;

        case roomType:
        case darkType:
            if (auto* space = bloomSlots[static_cast<std::size_t> (type - roomType)])
                space->reset();
            break;

        case airType:
            if (airSlot != nullptr)
                airSlot->reset();
            break;

        default:
            break;
    }
}
