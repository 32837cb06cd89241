/*
 * Routes a mono send through the clean delay or one of six character machines, switching between
 * them with an equal-power cross-fade. selectType() marks the old type as fading and resets the
 * new one. pushParams() then feeds only those two types, and process() runs both while crossfade
 * climbs to 1, then drops the fading type. Machines are reached only through the slot array, at
 * index type minus 1.
 */
#include "dsp/delay/DelayRack.h"

#include <algorithm>
#include <cmath>
#include "dsp/throw/FastMath.h"

namespace
{
constexpr float halfPi = 1.57079632679489661923f;
// At 48 kHz, 0.06 s is 2880 samples, which gives a per-sample step of about 0.000347.
constexpr double crossfadeSeconds = 0.06;
} // namespace

DelayRack::DelayRack()
{
    machines = { &tapeEcho, &pedalDigital, &magneticDrum, &tapeWitness, &coldRack, &vaultDelay };
}

void DelayRack::setMachine (int type, DelayMachine* machine) noexcept
{
    if (type >= 1 && type < numTypes)
        machines[(size_t) (type - 1)] = machine;
}

void DelayRack::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    throwDelay.prepare (sampleRate);
    for (auto* machine : machines)
        if (machine != nullptr)
            machine->prepare (sampleRate);

    crossfadeStep = (float) (1.0 / (crossfadeSeconds * sampleRate));

    // Rebuilding the blocks from the layout defaults drops any time and feedback pushed earlier,
    // until the next pushParams().
    for (int type = 1; type < numTypes; ++type)
        params[(size_t) (type - 1)] = MachineParams::fromLayout (delayKnobLayout (type));

    throwDelay.reset();
    for (auto* machine : machines)
        if (machine != nullptr)
            machine->reset();

    fadingType = -1;
    crossfade = 1.0f;
}

void DelayRack::selectType (int type) noexcept
{
    type = std::clamp (type, 0, numTypes - 1);
    if (type == activeType)
        return;

    // Whatever was already fading is cut off at once, and only the type that was playing fades
    // out.
    fadingType = activeType;
    activeType = type;
    crossfade = 0.0f;
    // The incoming type starts from cleared buffers, so no echoes left over from its last use fade
    // in.
    resetType (activeType);
}

void DelayRack::pushParams (float timeMs, float feedbackAmount, const ThrowDelay::CharacterSettings& character) noexcept
{
    throwDelay.setParams (timeMs, feedbackAmount, character);

    for (int type = 1; type < numTypes; ++type)
    {
        // Idle machines are skipped; a newly selected type gets its time and feedback here on the
        // next call, not in selectType().
        if (type != activeType && type != fadingType)
            continue;

        auto& block = params[(size_t) (type - 1)];
        block.applyTimeAndFeedback (timeMs, feedbackAmount);

        if (auto* machine = machineFor (type))
            machine->setParams (block.values.data());
    }
}

void DelayRack::process (float send, float& outL, float& outR) noexcept
{
    runType (activeType, send, outL, outR);

    if (fadingType < 0)
        return;

    float fadingL = 0.0f, fadingR = 0.0f;
    runType (fadingType, send, fadingL, fadingR);

    // Equal power: the incoming type rises with sin, the outgoing one falls with cos.
    const float rising = FastMath::sin (crossfade * halfPi);
    const float falling = FastMath::cos (crossfade * halfPi);
    // At crossfade 0.5, sin and cos of pi/4 are both about 0.707, so their squares still sum to 1.
    outL = outL * rising + fadingL * falling;
    outR = outR * rising + fadingR * falling;

    crossfade += crossfadeStep;
    if (crossfade >= 1.0f)
    {
        crossfade = 1.0f;
        fadingType = -1;
    }
}

void DelayRack::resetActive() noexcept
{
    resetType (activeType);
    if (fadingType >= 0)
        resetType (fadingType);

    fadingType = -1;
    crossfade = 1.0f;
}

void DelayRack::runType (int type, float send, float& outL, float& outR) noexcept
{
    if (type == 0)
    {
        throwDelay.process (send, outL, outR);
        return;
    }

    outL = outR = 0.0f;
    if (auto* machine = machineFor (type))
    {
        // The mono send feeds both inputs, and kTrim then scales the result; type 3, for example,
        // is multiplied by 4.58.
        machine->process (send, send, outL, outR);
        outL *= kTrim[(size_t) type];
        outR *= kTrim[(size_t) type];
    }
}

void DelayRack::resetType (int type) noexcept
{
    if (type == 0)
        throwDelay.reset();
    else if (auto* machine = machineFor (type))
        machine->reset();
}

DelayMachine* DelayRack::machineFor (int type) const noexcept
{
    return machines[(size_t) (type - 1)];
}
