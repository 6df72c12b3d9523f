#include "engine/delivered_files.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "json/codec.h"

namespace vmq {

std::optional<DeliveredFiles> read_delivered_files(const std::filesystem::path& folder) {
    Result<std::optional<std::string>> text = read_file(folder / kDeliveredRecord);
    if (!text.ok() || !text.value())
        return std::nullopt;
    if (auto delivered = delivered_files_from_json(*text.value()); delivered.ok())
        return std::move(delivered).value();
    if (auto paths = json::read_json<std::vector<std::string>>(*text.value()); paths.ok())
        return DeliveredFiles{std::move(paths).value(), 0};
    return std::nullopt;
}

std::unordered_set<std::string> read_delivered_paths(const std::filesystem::path& folder) {
    std::optional<DeliveredFiles> delivered = read_delivered_files(folder);
    if (!delivered)
        return {};
    return {delivered->paths.begin(), delivered->paths.end()};
}

Result<void> write_delivered_files(const std::filesystem::path& folder, const DeliveredFiles& delivered) {
    return replace_file(folder / kDeliveredRecord, delivered_files_to_json(delivered));
}

} // namespace vmq
