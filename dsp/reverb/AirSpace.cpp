#include "AirSpace.h"

void AirSpace::apply (const AirSettings& settings) noexcept
{
    // Input low cut with c = 1 - exp(-2 pi min(0.45 sr, f) / sr)
    verb.inputLowCutHz = settings.inputLowCutHz;
    verb.inputLowCutCoef = AirVerb::cornerCoefficient (settings.inputLowCutHz, verb.getSampleRate());
    verb.setParams (settings.roomSize, settings.decay, settings.damping, settings.preDelayMs);
}
