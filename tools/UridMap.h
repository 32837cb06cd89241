#pragma once

#include <lv2/urid/urid.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

/** The host's URI-to-number table, handed to a plug-in as the urid:map and urid:unmap features.
    Numbers start at 1 and never change while the table lives; it is safe to use from any thread. */
class UridMap
{
public:
    UridMap();
    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* getMapFeatureData() noexcept { return &mapData; }
    LV2_URID_Unmap* getUnmapFeatureData() noexcept { return &unmapData; }

private:
    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID urid);

    mutable std::mutex lock;
    std::unordered_map<std::string, LV2_URID> numbers;
    std::vector<std::unique_ptr<std::string>> uris;   // index urid - 1; the strings never move
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
};
