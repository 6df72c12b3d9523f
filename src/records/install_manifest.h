#pragma once
// The content of one game version on one platform: the site's install
// manifest, its files and the delta patches offered for them.

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vmq {

struct DeltaEntry {
    std::string from_sha256;
    std::string patch_url;
    std::uint64_t patch_size = 0;

    bool operator==(const DeltaEntry&) const = default;
};

struct FileEntry {
    std::string path; // relative to the install folder, "/" separated
    std::uint64_t size = 0;
    std::string sha256; // empty when not hashed yet
    // None and an empty list differ: none leaves the key out when written.
    std::optional<std::vector<DeltaEntry>> deltas;

    bool operator==(const FileEntry&) const = default;
};

struct Manifest {
    std::string game;
    std::string version;
    std::string platform;
    std::string distribution;
    std::vector<FileEntry> files;

    bool operator==(const Manifest&) const = default;
};

// The whole body of the site's manifest answer.
Result<Manifest> manifest_from_json(std::string_view text);
Result<FileEntry> file_entry_from_json(json::Reader& r);
Result<DeltaEntry> delta_entry_from_json(json::Reader& r);
void file_entry_to_json(const FileEntry& entry, json::Writer& w);
void delta_entry_to_json(const DeltaEntry& delta, json::Writer& w);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::DeltaEntry> {
    static constexpr std::string_view name = "DeltaEntry";
    static constexpr auto fields = std::tuple{
        required("fromSha256", &DeltaEntry::from_sha256),
        required("patchUrl", &DeltaEntry::patch_url),
        required("patchSize", &DeltaEntry::patch_size),
    };
};

template <> struct vmq::json::RecordTraits<vmq::FileEntry> {
    static constexpr std::string_view name = "FileEntry";
    static constexpr auto fields = std::tuple{
        required("path", &FileEntry::path),
        required("size", &FileEntry::size),
        required("sha256", &FileEntry::sha256),
        optional_absent("deltas", &FileEntry::deltas).omitted_when_absent(),
    };
};

template <> struct vmq::json::RecordTraits<vmq::Manifest> {
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields = std::tuple{
        required("game", &Manifest::game),         required("version", &Manifest::version),
        required("platform", &Manifest::platform), required("distribution", &Manifest::distribution),
        required("files", &Manifest::files),
    };
};
