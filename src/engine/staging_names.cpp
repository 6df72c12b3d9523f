#include "engine/staging_names.h"

#include "common/safe_path.h"
#include "common/sha256.h"

#include <climits>
#include <deque>
#include <optional>
#include <string_view>

namespace vmq {
namespace {

constexpr std::string_view kShortPrefix = ".vmq-";
// Of the name's SHA-256 in hex: 128 bits, so two names of one folder never meet.
constexpr std::size_t kShortDigits = 32;

// Texts the planning holds its views into: deque elements stay where they are.
using Owned = std::deque<std::string>;

// "<target><suffix>", else "<target>.1<suffix>", "<target>.2<suffix>", ... : the
// first that nothing else uses, each in its short form when it does not fit.
std::string_view free_name(std::string_view target, std::string_view suffix,
                           std::unordered_set<std::string_view>& taken, Owned& owned) {
    const std::size_t slash = target.rfind('/') + 1;
    const std::string_view parent = target.substr(0, slash);
    const std::string_view name = target.substr(slash);
    for (unsigned n = 0;; ++n) {
        std::string numbered = n == 0 ? std::string() : "." + std::to_string(n);
        numbered += suffix;
        std::string staged(parent);
        staged += fitting_name("", name, numbered);
        if (taken.contains(staged))
            continue;
        owned.push_back(std::move(staged));
        return *taken.insert(owned.back()).first;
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
    // Every name is planned relative to the folder, as views into the lists where
    // an entry's own text is that name: a game of a hundred thousand files would
    // otherwise hold each of its paths three times over, joined to the folder, on
    // top of its lists.
    const std::size_t cut = (folder / "x").native().size() - 1;
    Owned owned;
    auto relative = [&](const FileEntry& entry) -> std::optional<std::string_view> {
        const auto target = safe_join(folder, entry.path);
        if (!target)
            return std::nullopt;
        const std::string_view text = std::string_view(target->native()).substr(cut);
        if (text == entry.path)
            return std::string_view(entry.path);
        owned.emplace_back(text);
        return std::string_view(owned.back());
    };
    std::unordered_set<std::string_view> taken;
    taken.reserve(3 * manifest.size() + previous.size() + installed.size());
    std::vector<std::string_view> targets;
    targets.reserve(manifest.size());
    for (const std::vector<FileEntry>* list : {&manifest, &previous, &installed}) {
        for (const FileEntry& entry : *list) {
            if (const auto text = relative(entry)) {
                taken.insert(*text);
                if (list == &manifest)
                    targets.push_back(*text);
            }
        }
    }
    const std::string base = (folder / "x").native().substr(0, cut);
    auto joined = [&](std::string_view text) { return std::string(base).append(text); };
    StagingNames names;
    std::unordered_set<std::string_view> planned;
    planned.reserve(targets.size());
    std::string plain;
    for (const std::string_view target : targets) {
        if (!planned.insert(target).second)
            continue;
        const std::string_view download = free_name(target, ".part", taken, owned);
        const std::string_view patch = free_name(target, ".delta.part", taken, owned);
        if (download != plain.assign(target).append(".part"))
            names.download.emplace(joined(target), joined(download));
        if (patch != plain.assign(target).append(".delta.part"))
            names.patch.emplace(joined(target), joined(patch));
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
