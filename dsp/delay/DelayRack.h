#pragma once

#include "dsp/delay/DelayMachine.h"
#include "dsp/delay/MachineParams.h"
#include "dsp/delay/ColdRack.h"
#include "dsp/delay/MagneticDrum.h"
#include "dsp/delay/PedalDigital.h"
#include "dsp/delay/TapeEcho.h"
#include "dsp/delay/TapeWitness.h"
#include "dsp/delay/ThrowDelay.h"
#include "dsp/delay/VaultDelay.h"

#include <array>
#include <cstdint>

/** The throw's delay section: the clean delay (type 0) and the six character machines (types 1 to
    6) behind one switch. Runs the selected type per sample, cross-fades for 60 ms with equal power
    when the type changes, trims every machine to a common loudness, and turns the delay time and
    feedback into each machine's own parameter array.

    The clean delay is a member. Each character machine sits in a slot bound with setMachine();
    the rack drives a machine only through its slot, so it makes no difference to the rack whether
    the machine is one of its own members or is owned elsewhere. An empty slot gives silence and
    is never called. The rack is not copyable, so that slots bound to its own members stay valid.

    Per block: selectType(), then pushParams(); per sample: process(). After prepare() nothing
    allocates, locks, throws or touches strings. */
class DelayRack
{
public:
    static constexpr int numTypes = 7;

    /** Output gain of every delay type; type 0 is never multiplied. */
    static constexpr std::array<float, numTypes> kTrim { 1.0f, 2.6f, 0.74f, 4.58f, 1.12f, 1.85f, 0.83f };

    /** Binds the rack's own six machines to their slots. */
    DelayRack();
    DelayRack (const DelayRack&) = delete;
    DelayRack& operator= (const DelayRack&) = delete;

    /** Binds the machine that plays type 1..6, or empties the slot with nullptr; other types are ignored.
        Call it while audio is stopped, before prepare(), which prepares every bound machine. */
    void setMachine (int type, DelayMachine* machine) noexcept;

    /** Prepares the clean delay and every bound machine, builds the parameter blocks from the
        layouts, clears everything and ends any cross-fade; the active type stays. */
    void prepare (double newSampleRate);

    /** Switches to a type (clamped to 0..6): the new type is reset and fades in over 60 ms while the
        previous one fades out; a cross-fade still running is abandoned. */
    void selectType (int type) noexcept;

    /** Per-block settings: the clean delay takes all of them whatever the active type; the active and
        the fading machine take the delay time (ms) and feedback amount, clamped to their ranges. */
    void pushParams (float timeMs, float feedbackAmount, const ThrowDelay::CharacterSettings& character) noexcept;

    /** Runs one sample of the mono send; every machine gets it on both inputs. */
    void process (float send, float& outL, float& outR) noexcept;

    /** Resets the active and the fading type and ends the cross-fade. */
    void resetActive() noexcept;

    /** Whether the rack can be skipped while silent: the clean delay plays and no cross-fade runs. */
    bool canSkipSilence() const noexcept { return activeType == 0 && fadingType < 0; }
    /** Clears the clean delay's audio, keeping its glide and wobble (see ThrowDelay::clearAudio). */
    void clearSilentAudio() noexcept { throwDelay.clearAudio(); }
    /** One skipped sample of the clean delay. */
    void advanceSilent() noexcept { throwDelay.advanceSilent(); }
    /** `count` skipped samples of the clean delay. */
    void advanceSilentBlock (int count) noexcept { throwDelay.advanceSilentBlock (count); }
    /** The longest a sound can stay in the clean delay, samples. */
    int32_t getLongestMemory() const noexcept { return throwDelay.getLineLength(); }

    /** The type that is playing, 0..6. */
    int getActiveType() const noexcept { return activeType; }
    /** The type fading out, -1 when no cross-fade runs. */
    int getFadingType() const noexcept { return fadingType; }

private:
    /** Runs one type, trimmed; an empty slot gives silence. */
    void runType (int type, float send, float& outL, float& outR) noexcept;
    void resetType (int type) noexcept;
    DelayMachine* machineFor (int type) const noexcept;

    double sampleRate = 44100.0;
    float crossfade = 1.0f;                          // 0..1, 1 when idle
    float crossfadeStep = 0.001f;
    int32_t activeType = 0;
    int32_t fadingType = -1;                         // -1 when no cross-fade runs
    std::array<MachineParams, numTypes - 1> params;  // types 1..6
    ThrowDelay throwDelay;
    TapeEcho tapeEcho;
    PedalDigital pedalDigital;
    MagneticDrum magneticDrum;
    TapeWitness tapeWitness;
    ColdRack coldRack;
    VaultDelay vaultDelay;
    std::array<DelayMachine*, numTypes - 1> machines {};   // slots of types 1..6
};
