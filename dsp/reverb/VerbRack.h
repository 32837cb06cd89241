#pragma once

#include "AirSpace.h"
#include "BloomVerb.h"
#include "MonoSpaceSlot.h"
#include "PlateVerb.h"
#include "ReverbSpace.h"
#include "ShimmerVerb.h"

#include <array>
#include <cstdint>

/** The reverb section's five spaces behind one switch.

    Per block the owner calls selectType() and then pushParams() with the three controls that reach
    every space (size, pre-delay, damping); apply() turns them into the chosen space's own settings.
    Per sample process() runs the active space on the mono send and trims it to the common loudness.
    A change of type cross-fades for 60 ms with equal power: the new space starts from silence
    (reset) and rises with sin, the old one falls with cos and is no longer run once the fade ends.
    A second change during a fade drops the older fading space at once: only the two most recent
    types sound.

    Slots. Each type is reached through a slot:
      - 0 Plate and 1 Shimmer are stereo spaces (ReverbSpace): apply() hands them the ten-float array.
      - 2 Room, 3 Dark and 4 Air are mono-input spaces with their own setters: apply() computes a
        BloomSettings or AirSettings record and hands it to a MonoSpaceSlot, which forwards it.
    The spaces are members of the rack, declared in the order plate, shimmer, air, room, dark, and
    each is bound to its slot in the constructor; a plain class reaches its slot through a small
    adapter member that owns it by value. None of the rack's logic depends on which slots are
    filled: a slot with no space bound is empty, its type runs silence and nothing is called for it.
    Tests put their own spaces into the slots with the bind functions, before prepare().

    Limits: pushParams() stores its three controls as given; controlsFromParameters() turns the
    parameter values into the controls and applies every limit (type 0..4, size 0..1, pre-delay
    0.5..250 ms, damping 0..1).

    prepare() allocates (through the spaces); nothing else allocates, locks, throws or touches strings.
    The rack holds pointers to its own members, so it is neither copied nor moved. */
class VerbRack
{
public:
    /** The reverb types, as the indices of the `verbType` choice. */
    enum Type : int32_t
    {
        plateType = 0,
        shimmerType = 1,
        roomType = 2,
        darkType = 3,
        airType = 4,
        numTypes = 5
    };

    /** Output gain of each type, so that every space sounds about equally loud. */
    static constexpr std::array<float, numTypes> kTrim { 1.0f, 1.35f, 1.41f, 2.0f, 0.6f };

    /** Length of the equal-power cross-fade between two types. */
    static constexpr double crossfadeSeconds = 0.06;

    /** The rack's per-block controls. */
    struct Controls
    {
        int32_t type = plateType;
        float spaceSize = 0.45f;    // 0..1
        float preDelayMs = 15.0f;   // 0.5..250
        float damping = 0.55f;      // 0..1, higher keeps more top end
    };

    /** Limits one block's parameter values into the controls: type = trunc(verbType) within 0..4, size =
        effectiveSize within 0..1, pre-delay = verbPre within 0.5..250 ms, damping = verbDamp / 100 within 0..1. */
    static Controls controlsFromParameters (float verbType, float effectiveSize, float verbPre, float verbDamp) noexcept;

    /** Builds the rack with each of its spaces bound to its slot. */
    VerbRack();

    // The slots point at the rack's own members, so a copy would point at another rack's spaces.
    VerbRack (const VerbRack&) = delete;
    VerbRack& operator= (const VerbRack&) = delete;

    /** Puts a stereo space into the Plate (0) or Shimmer (1) slot; nullptr empties it. Call before prepare(). */
    void bindStereoSpace (int32_t type, ReverbSpace* space) noexcept;

    /** Puts a mono space into the Room (2) or Dark (3) slot; nullptr empties it. Call before prepare(). */
    void bindBloomSpace (int32_t type, BloomSlot* space) noexcept;

    /** Puts a mono space into the Air (4) slot; nullptr empties it. Call before prepare(). */
    void bindAirSpace (AirSlot* space) noexcept;

    /** Prepares every filled slot for the rate, resets them all, ends any cross-fade and applies the active type. */
    void prepare (double sampleRate);

    /** Switches to a type: from the next sample the new space (reset) fades in over 60 ms and the active one fades out. */
    void selectType (int32_t type) noexcept;

    /** Stores the block's controls and applies them to the active space and, during a cross-fade, to the fading one. */
    void pushParams (float spaceSize, float preDelayMs, float damping) noexcept;

    /** Builds one type's settings from the stored controls and hands them to its slot; other types do nothing. */
    void apply (int32_t type) noexcept;

    /** Runs one sample of the mono send through the sounding spaces. */
    void process (float send, float& outL, float& outR) noexcept;

    /** Runs one type's space on a mono sample and applies its trim; an empty slot or unknown type gives silence. */
    void run (int32_t type, float in, float& outL, float& outR) noexcept;

    /** Resets the active space and any fading one, ends the cross-fade and re-applies the active type. */
    void resetActive() noexcept;

    /** Whether the rack can be skipped while silent: its own plate plays and no cross-fade runs. */
    bool canSkipSilence() const noexcept
    {
        return activeType == plateType && fadingType < 0 && stereoSlots[static_cast<std::size_t> (plateType)] == &plate;
    }
    /** Clears the plate's audio, keeping its tank modulation running. */
    void clearSilentAudio() noexcept { plate.clearAudio(); }
    /** One skipped sample of the plate. */
    void advanceSilent() noexcept { plate.advanceSilent(); }
    /** `count` skipped samples of the plate. */
    void advanceSilentBlock (int count) noexcept { plate.advanceSilentBlock (count); }
    /** The number of samples before the next pushParams(), so the plate may run its tank ahead. */
    void announceBlock (int samples) noexcept { plate.announceBlock (samples); }

    /** The type that sounds (or fades in). */
    int32_t getActiveType() const noexcept { return activeType; }

    /** The type fading out, or -1 when no cross-fade runs. */
    int32_t getFadingType() const noexcept { return fadingType; }

private:
    /** The settings of the Room or the Dark type for the given controls. */
    static BloomSettings bloomSettings (int32_t type, float size, float preDelay, float dampingAmount) noexcept;

    /** Resets one type's space if its slot is filled. */
    void resetSpace (int32_t type) noexcept;

    double sampleRate = 44100.0;

    float spaceSize = 0.45f;
    float preDelayMs = 15.0f;
    float damping = 0.55f;

    float crossfade = 1.0f;          // 0..1; 1 when idle
    float crossfadeStep = 0.001f;    // 1 / (0.06 x sampleRate) once prepared

    int32_t activeType = plateType;
    int32_t fadingType = -1;

    // The spaces, in the order plate, shimmer, air, room, dark.
    PlateVerb plate;
    ShimmerVerb shimmer;
    AirSpace air;
    BloomVerb room;
    BloomVerb dark;

    // The slots, filled in the constructor.
    std::array<ReverbSpace*, 2> stereoSlots {};   // plate, shimmer
    std::array<BloomSlot*, 2> bloomSlots {};      // room, dark
    AirSlot* airSlot = nullptr;
};
