#pragma once
// What a save backup store keeps on disk for one game on one platform: its
// settings, its restore journal and, per backup, a manifest with the backup's
// summary and one entry per saved file.

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vmq {

// The store's settings: the save folders backed up, and whether a backup is
// made before each update.
struct Config {
    std::vector<std::string> roots;
    bool automatic = false;

    bool operator==(const Config&) const = default;
};

// The journal of a restore under way.
struct Journal {
    std::string id;
    std::vector<std::string> roots;
    bool committed = false;

    bool operator==(const Journal&) const = default;
};

// The summary of one backup.
struct Backup {
    std::string id; // 39 digits of nanoseconds, "-", 10 digits of a counter
    std::uint64_t created_at = 0;
    std::string version;
    std::uint64_t bytes = 0;
    std::string kind; // "manual", "automatic" or "pre-restore"

    bool operator==(const Backup&) const = default;
};

// One saved file of a backup.
struct Entry {
    std::uint64_t root = 0; // index into the manifest's roots
    std::string path;
    std::string sha256;
    std::uint64_t size = 0;

    bool operator==(const Entry&) const = default;
};

namespace snapshot {

// The "manifest.json" of one backup.
struct Manifest {
    std::uint32_t schema = 0;
    Backup backup;
    std::vector<std::string> roots;
    std::vector<Entry> files;

    bool operator==(const Manifest&) const = default;
};

} // namespace snapshot

// Settings and journal are read from the generic value of their file.
Result<Config> config_from_value(const json::Value& value);
Result<Config> config_from_value_array(const json::Value::Array& elements);
Result<Config> config_from_value_object(const json::Value::Object& members);
std::string config_to_json(const Config& config);
Result<Journal> journal_from_value(const json::Value& value);
Result<Journal> journal_from_value_array(const json::Value::Array& elements);
Result<Journal> journal_from_value_object(const json::Value::Object& members);
std::string journal_to_json(const Journal& journal);

// The whole content of a backup's "manifest.json" and its exact bytes.
Result<snapshot::Manifest> snapshot_manifest_from_json(std::string_view text);
std::string snapshot_manifest_to_bytes(const snapshot::Manifest& manifest);
Result<Backup> backup_from_json(json::Reader& r);
void backup_to_json(const Backup& backup, json::Writer& w);
Result<Entry> entry_from_json(json::Reader& r);
void entry_to_json(const Entry& entry, json::Writer& w);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::Config> {
    static constexpr std::string_view name = "Config";
    static constexpr auto fields = std::tuple{
        required("roots", &Config::roots),
        required("automatic", &Config::automatic),
    };
};

template <> struct vmq::json::RecordTraits<vmq::Journal> {
    static constexpr std::string_view name = "Journal";
    static constexpr auto fields = std::tuple{
        required("id", &Journal::id),
        required("roots", &Journal::roots),
        required("committed", &Journal::committed),
    };
};

template <> struct vmq::json::RecordTraits<vmq::Backup> {
    static constexpr std::string_view name = "Backup";
    static constexpr auto fields = std::tuple{
        required("id", &Backup::id),           required("createdAt", &Backup::created_at),
        required("version", &Backup::version), required("bytes", &Backup::bytes),
        required("kind", &Backup::kind),
    };
};

template <> struct vmq::json::RecordTraits<vmq::Entry> {
    static constexpr std::string_view name = "Entry";
    static constexpr auto fields = std::tuple{
        required("root", &Entry::root).expecting("usize"),
        required("path", &Entry::path),
        required("sha256", &Entry::sha256),
        required("size", &Entry::size),
    };
};

template <> struct vmq::json::RecordTraits<vmq::snapshot::Manifest> {
    static constexpr std::string_view name = "Manifest";
    static constexpr auto fields = std::tuple{
        required("schema", &snapshot::Manifest::schema),
        required("backup", &snapshot::Manifest::backup),
        required("roots", &snapshot::Manifest::roots),
        required("files", &snapshot::Manifest::files),
    };
};
