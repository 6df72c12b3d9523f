#include "engine/staging_names.h"

#include "common/safe_path.h"
#include "engine/install_folder.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace vmq {
namespace {

// Texts the planning holds its views into: deque elements stay where they are.
using Owned = std::deque<std::string>;

constexpr std::string_view kSuffixes[] = {"", ".part", ".delta.part"};
constexpr std::uint8_t kDownload = 1;
constexpr std::uint8_t kPatch = 2;

// A name as a view of a path and the plain suffix that follows it: the plain
// staging names, nearly all of a large game's, are never made as texts of their
// own. Two names are the same when their whole texts are.
struct Name {
    std::string_view stem;
    std::uint8_t suffix = 0; // into kSuffixes

    std::size_t size() const { return stem.size() + kSuffixes[suffix].size(); }
    char at(std::size_t i) const { return i < stem.size() ? stem[i] : kSuffixes[suffix][i - stem.size()]; }
};

struct NameHash {
    // FNV-1a over the whole text, so that a split at another place hashes alike.
    std::size_t operator()(const Name& name) const {
        std::uint64_t h = 14695981039346656037ull;
        for (const std::string_view part : {name.stem, kSuffixes[name.suffix]}) {
            for (const char c : part)
                h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};

struct NameEqual {
    bool operator()(const Name& a, const Name& b) const {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a.at(i) != b.at(i))
                return false;
        }
        return true;
    }
};

using Names = std::unordered_set<Name, NameHash, NameEqual>;

// "<target><suffix>", else "<target>.1<suffix>", "<target>.2<suffix>", ... : the
// first that nothing else uses, each in its short form when it does not fit. The
// plain name is a view of the target; the others are kept in `owned`.
Name free_name(std::string_view target, std::uint8_t suffix, Names& taken, Owned& owned) {
    const std::size_t slash = target.rfind('/') + 1;
    const std::string_view parent = target.substr(0, slash);
    const std::string_view name = target.substr(slash);
    const std::string_view plain_suffix = kSuffixes[suffix];
    if (name.size() + plain_suffix.size() <= NAME_MAX && taken.insert(Name{target, suffix}).second)
        return Name{target, suffix};
    for (unsigned n = 0;; ++n) {
        std::string numbered = n == 0 ? std::string() : "." + std::to_string(n);
        numbered += plain_suffix;
        std::string staged(parent);
        staged += fitting_name("", name, numbered);
        if (taken.contains(Name{staged}))
            continue;
        owned.push_back(std::move(staged));
        return *taken.insert(Name{owned.back()}).first;
    }
}

} // namespace

StagingNames plan_staging_names(const std::filesystem::path& folder, const std::vector<FileEntry>& manifest,
                                const std::vector<FileEntry>& previous,
                                const std::vector<FileEntry>& installed) {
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
    Names taken;
    taken.reserve(3 * manifest.size() + previous.size() + installed.size());
    std::vector<std::string_view> targets;
    targets.reserve(manifest.size());
    for (const std::vector<FileEntry>* list : {&manifest, &previous, &installed}) {
        for (const FileEntry& entry : *list) {
            if (const auto text = relative(entry)) {
                taken.insert(Name{*text});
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
    for (const std::string_view target : targets) {
        if (!planned.insert(target).second)
            continue;
        // A plain name keeps its suffix apart; every other name is whole text.
        const Name download = free_name(target, kDownload, taken, owned);
        const Name patch = free_name(target, kPatch, taken, owned);
        if (download.suffix == 0)
            names.download.emplace(joined(target), joined(download.stem));
        if (patch.suffix == 0)
            names.patch.emplace(joined(target), joined(patch.stem));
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
