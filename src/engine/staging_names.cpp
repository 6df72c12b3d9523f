#include "engine/staging_names.h"

#include "common/safe_path.h"

#include <string_view>

namespace vmq {
namespace {

// "<target><suffix>", else "<target>.1<suffix>", "<target>.2<suffix>", ... : the
// first that nothing else uses.
std::string free_name(const std::string& target, std::string_view suffix, std::unordered_set<std::string>& taken) {
    for (unsigned n = 0;; ++n) {
        std::string name = target;
        if (n != 0)
            name += "." + std::to_string(n);
        name += suffix;
        if (const auto [at, added] = taken.insert(std::move(name)); added)
            return *at;
    }
}

} // namespace

StagingNames plan_staging_names(const std::filesystem::path& folder, const std::vector<FileEntry>& manifest,
                                const std::vector<FileEntry>& previous, const std::vector<FileEntry>& installed) {
    std::unordered_set<std::string> taken;
    taken.reserve(3 * manifest.size() + previous.size());
    std::vector<std::string> targets;
    targets.reserve(manifest.size());
    for (const std::vector<FileEntry>* list : {&manifest, &previous, &installed}) {
        for (const FileEntry& entry : *list) {
            if (auto target = safe_join(folder, entry.path)) {
                taken.insert(target->native());
                if (list == &manifest)
                    targets.push_back(std::move(*target).native());
            }
        }
    }
    StagingNames names;
    names.download.reserve(targets.size());
    names.patch.reserve(targets.size());
    for (std::string& target : targets) {
        if (names.download.contains(target))
            continue;
        std::string download = free_name(target, ".part", taken);
        std::string patch = free_name(target, ".delta.part", taken);
        names.download.emplace(target, std::move(download));
        names.patch.emplace(std::move(target), std::move(patch));
    }
    return names;
}

std::filesystem::path download_staging(const StagingNames& names, const std::filesystem::path& target) {
    return names.download.at(target.native());
}

std::filesystem::path patch_staging(const StagingNames& names, const std::filesystem::path& target) {
    return names.patch.at(target.native());
}

} // namespace vmq
