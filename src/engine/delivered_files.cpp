#include "engine/delivered_files.h"

#include "engine/atomic_file.h"
#include "json/codec.h"

#include <fstream>
#include <iterator>

namespace vmq {

std::unordered_set<std::string> read_delivered_paths(const std::filesystem::path& folder) {
    std::ifstream in(folder / kDeliveredRecord, std::ios::binary);
    if (!in)
        return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto paths = json::read_json<std::vector<std::string>>(text);
    if (!paths.ok())
        return {};
    return {paths.value().begin(), paths.value().end()};
}

Result<void> write_delivered_paths(const std::filesystem::path& folder,
                                   const std::vector<std::string>& paths) {
    return replace_file(folder / kDeliveredRecord, json::to_json(paths));
}

} // namespace vmq
