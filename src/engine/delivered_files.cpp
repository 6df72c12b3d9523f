#include "engine/delivered_files.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "json/codec.h"

namespace vmq {

std::unordered_set<std::string> read_delivered_paths(const std::filesystem::path& folder) {
    Result<std::optional<std::string>> text = read_file(folder / kDeliveredRecord);
    if (!text.ok() || !text.value())
        return {};
    auto paths = json::read_json<std::vector<std::string>>(*text.value());
    if (!paths.ok())
        return {};
    return {paths.value().begin(), paths.value().end()};
}

Result<void> write_delivered_paths(const std::filesystem::path& folder,
                                   const std::vector<std::string>& paths) {
    return replace_file(folder / kDeliveredRecord, json::to_json(paths));
}

} // namespace vmq
