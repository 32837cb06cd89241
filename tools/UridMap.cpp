/*
 * Implements the URID table: map hands out numbers in order of first sight, unmap returns the
 * stored text, and both take the same mutex. The static callbacks cast the feature handle back to
 * the UridMap set up in the constructor.
 */
#include "UridMap.h"

UridMap::UridMap()
    : mapData { this, &UridMap::mapCallback },
      unmapData { this, &UridMap::unmapCallback }
{
}

LV2_URID UridMap::map (const char* uri)
{
    if (uri == nullptr)
        return 0;

    const std::lock_guard<std::mutex> guard (lock);
    const auto found = numbers.find (uri);
    if (found != numbers.end())
        return found->second;

    uris.push_back (std::make_unique<std::string> (uri));
    // The new string's index plus one becomes its number, so the first URI gets 1 and unmap finds
    // it at uris[urid - 1].
    const auto urid = (LV2_URID) uris.size();
    numbers.emplace (*uris.back(), urid);
    return urid;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    const std::lock_guard<std::mutex> guard (lock);
    if (urid == 0 || urid > uris.size())
        return nullptr;
    return uris[urid - 1]->c_str();
}

LV2_URID UridMap::mapCallback (LV2_URID_Map_Handle handle, const char* uri)
{
    return static_cast<UridMap*> (handle)->map (uri);
}

const char* UridMap::unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    return static_cast<const UridMap*> (handle)->unmap (urid);
}
