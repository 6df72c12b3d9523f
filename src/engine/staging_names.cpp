#include "engine/staging_names.h"

#include "common/safe_path.h"
#include "common/sha256.h"

#include <climits>
#include <string_view>

namespace vmq {
namespace {

constexpr std::string_view kShortPrefix = ".vmq-";
// Of the name's SHA-256 in hex: 128 bits, so two names of one folder never meet.
constexpr std::size_t kShortDigits = 32;

// "<target><suffix>", else "<target>.1<suffix>", "<target>.2<suffix>", ... : the
// first that nothing else uses, each in its short form when it does not fit.
std::string free_name(const std::string& target, std::string_view suffix, std::unordered_set<std::string>& taken) {
    const std::size_t slash = target.rfind('/') + 1;
    const std::string_view parent = std::string_view(target).substr(0, slash);
    const std::string_view name = std::string_view(target).substr(slash);
    for (unsigned n = 0;; ++n) {
        std::string numbered = n == 0 ? std::string() : "." + std::to_string(n);
        numbered += suffix;
        std::string staged(parent);
        staged += fitting_name("", name, numbered);
        if (const auto [at, added] = taken.insert(std::move(staged)); added)
            return *at;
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
                                const std::vector<FileEntry>& previous, const std::vector<FileEntry>& installed) {
    std::unordered_set<std::string> taken;
    taken.reserve(3 * manifest.size() + previous.size());
    for (const std::vector<FileEntry>* list : {&manifest, &previous, &installed}) {
        for (const FileEntry& entry : *list) {
            if (auto target = safe_join(folder, entry.path))
                taken.insert(std::move(*target).native());
        }
    }
    StagingNames names;
    // Views into `taken`, whose nodes stay put: each target is planned once.
    std::unordered_set<std::string_view> planned;
    planned.reserve(manifest.size());
    for (const FileEntry& entry : manifest) {
        const auto target = safe_join(folder, entry.path);
        if (!target || !planned.insert(*taken.find(target->native())).second)
            continue;
        std::string download = free_name(target->native(), ".part", taken);
        std::string patch = free_name(target->native(), ".delta.part", taken);
        if (download != target->native() + ".part")
            names.download.emplace(target->native(), std::move(download));
        if (patch != target->native() + ".delta.part")
            names.patch.emplace(target->native(), std::move(patch));
    }
    return names;
}

namespace {

std::filesystem::path staging_in(const std::unordered_map<std::string, std::string>& other,
                                 const std::filesystem::path& target, std::string_view suffix) {
    if (const auto named = other.find(target.native()); named != other.end())
        return named->second;
    std::string plain = target.native();
    plain += suffix;
    return plain;
}

} // namespace

std::filesystem::path download_staging(const StagingNames& names, const std::filesystem::path& target) {
    return staging_in(names.download, target, ".part");
}

std::filesystem::path patch_staging(const StagingNames& names, const std::filesystem::path& target) {
    return staging_in(names.patch, target, ".delta.part");
}

} // namespace vmq
