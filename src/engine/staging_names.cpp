#include "engine/staging_names.h"

#include "common/safe_path.h"

namespace vmq {
namespace {

// "<target><suffix>", else "<target>.1<suffix>", "<target>.2<suffix>", ... : the
// first that nothing else uses.
std::filesystem::path free_name(const std::filesystem::path& target, const std::string& suffix,
                                std::unordered_set<std::string>& taken) {
    for (unsigned n = 0;; ++n) {
        std::filesystem::path name = target;
        name += (n == 0 ? std::string() : "." + std::to_string(n)) + suffix;
        if (taken.insert(name.native()).second)
            return name;
    }
}

} // namespace

StagingNames plan_staging_names(const std::filesystem::path& folder, const std::vector<FileEntry>& manifest,
                                const std::vector<FileEntry>& kept) {
    std::unordered_set<std::string> taken;
    std::vector<std::filesystem::path> targets;
    for (const std::vector<FileEntry>* list : {&manifest, &kept}) {
        for (const FileEntry& entry : *list) {
            if (auto target = safe_join(folder, entry.path)) {
                taken.insert(target->native());
                if (list == &manifest)
                    targets.push_back(std::move(*target));
            }
        }
    }
    StagingNames names;
    for (const std::filesystem::path& target : targets) {
        if (names.download.contains(target.native()))
            continue;
        names.download.emplace(target.native(), free_name(target, ".part", taken));
        names.patch.emplace(target.native(), free_name(target, ".delta.part", taken));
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
