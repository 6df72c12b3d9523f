#pragma once
// The launcher release document as the site publishes it, read from a whole
// answer body.

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"

#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace vmq {

struct PlatformEntry {
    std::string url;

    bool operator==(const PlatformEntry&) const = default;
};

struct LatestManifest {
    std::string version;
    std::string notes;
    std::unordered_map<std::string, std::string> portable; // download address per platform key
    std::unordered_map<std::string, PlatformEntry> platforms;

    bool operator==(const LatestManifest&) const = default;
};

Result<LatestManifest> latest_manifest_from_json(std::string_view text);
// One entry at the reader's position (the value reader of "platforms").
Result<PlatformEntry> platform_entry_from_json(json::Reader& r);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::PlatformEntry> {
    static constexpr std::string_view name = "PlatformEntry";
    static constexpr auto fields = std::tuple{required("url", &PlatformEntry::url)};
};

template <> struct vmq::json::RecordTraits<vmq::LatestManifest> {
    static constexpr std::string_view name = "LatestManifest";
    static constexpr auto fields = std::tuple{
        required("version", &LatestManifest::version),
        defaulted("notes", &LatestManifest::notes),
        defaulted("portable", &LatestManifest::portable),
        defaulted("platforms", &LatestManifest::platforms),
    };
};
