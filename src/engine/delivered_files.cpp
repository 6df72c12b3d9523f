#include "engine/delivered_files.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "engine/install_folder.h"
#include "json/codec.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

bool lists_launcher_name(const DeliveredFiles& delivered) {
    return std::any_of(delivered.paths.begin(), delivered.paths.end(),
                       [](const std::string& path) { return names_launcher_record(path); });
}

// The record as it parses, from its own name or, when that is not there, from the
// temporary file of a first write whose rename was cut short (it is flushed whole
// before the rename; a copy cut short does not parse).
std::optional<DeliveredFiles> parsed_record(const fs::path& folder) {
    std::optional<std::string> text = read_launcher_file(folder, kDeliveredRecord);
    if (!text)
        text = read_launcher_file(folder, temporary_name(kDeliveredRecord));
    if (!text)
        return std::nullopt;
    Result<DeliveredFiles> delivered = delivered_files_from_json(*text);
    if (!delivered.ok())
        return std::nullopt;
    return std::move(delivered).value();
}

} // namespace

std::optional<DeliveredFiles> read_delivered_files(const fs::path& folder) {
    std::optional<DeliveredFiles> delivered = parsed_record(folder);
    if (!delivered)
        return std::nullopt;
    if (lists_launcher_name(*delivered))
        return std::nullopt;
    return delivered;
}

bool delivered_record_published(const fs::path& folder) {
    return read_launcher_file(folder, kDeliveredRecord).has_value();
}

bool delivered_record_names_launcher_files(const fs::path& folder) {
    const std::optional<DeliveredFiles> delivered = parsed_record(folder);
    return delivered && lists_launcher_name(*delivered);
}

std::unordered_set<std::string> read_delivered_paths(const fs::path& folder) {
    std::optional<DeliveredFiles> delivered = read_delivered_files(folder);
    if (!delivered)
        return {};
    return {delivered->paths.begin(), delivered->paths.end()};
}

Result<void> write_delivered_files(const fs::path& folder, const DeliveredFiles& delivered) {
    return replace_launcher_file(folder, kDeliveredRecord, delivered_files_to_json(delivered));
}

} // namespace vmq
