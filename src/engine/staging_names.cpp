#include "engine/staging_names.h"

#include "common/safe_path.h"
#include "common/sha256.h"

#include <climits>

namespace vmq {
namespace {

constexpr std::string_view kShortPrefix = ".vmq-";
// Of the name's SHA-256 in hex: 128 bits, so two names of one folder never meet.
constexpr std::size_t kShortDigits = 32;

// "<target><suffix>", else "<target>.1<suffix>", "<target>.2<suffix>", ... : the
// first that nothing else uses, each in its short form when it does not fit.
std::filesystem::path free_name(const std::filesystem::path& target, const std::string& suffix,
                                std::unordered_set<std::string>& taken) {
    const std::string name = target.filename().native();
    for (unsigned n = 0;; ++n) {
        const std::string numbered = (n == 0 ? std::string() : "." + std::to_string(n)) + suffix;
        const std::filesystem::path staged = target.parent_path() / fitting_name("", name, numbered);
        if (taken.insert(staged.native()).second)
            return staged;
    }
}

} // namespace

std::string fitting_name(std::string_view prefix, std::string_view name, std::string_view suffix) {
    std::string whole;
    if (prefix.size() + name.size() + suffix.size() <= NAME_MAX) {
        whole.append(prefix).append(name).append(suffix);
        return whole;
    }
    whole.append(kShortPrefix).append(sha256_hex(name).substr(0, kShortDigits)).append(suffix);
    return whole;
}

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
