/*
 * Walks the parameter ids in order and checks each one. The processor's value at the same index
 * must lie inside the id's normalisable range, the normalised value must lie in 0 .. 1, and
 * choices and switches must sit on whole steps. The first failure, an unknown id included, comes
 * back as one line of text.
 */
#include "StateCheck.h"

#include <cmath>
#include <sstream>

std::string findParameterOutOfRange (RoadflareProcessor& processor)
{
    for (size_t i = 0; i < RoadflareProcessor::kParameterIds.size(); ++i)
    {
        const char* id = RoadflareProcessor::kParameterIds[i];
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
            return std::string ("no parameter ") + id;

        const float value = processor.getParameterValue (static_cast<int> (i));
        const float normalised = parameter->getValue();
        const auto& range = parameter->getNormalisableRange();
        const bool stepped = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr
                             || dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;

        // A choice or switch at 1.5 fails here even though it lies inside its range, while 2.0
        // passes.
        const bool legal = std::isfinite (value) && value >= range.start && value <= range.end
                           && std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f
                           && (! stepped || value == std::round (value));
        if (! legal)
        {
            std::ostringstream text;
            text << id << " = " << value << " (normalised " << normalised << "), range " << range.start << " .. " << range.end;
            return text.str();
        }
    }
    return {};
}
