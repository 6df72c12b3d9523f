/*
 * Looks up the folder a user has assigned to a game and opens files in it without leaving it.
 * sprite_root_for gives the folder, is_sprite_asset judges a name by its ending, and
 * open_file_under does the path checks that read_file_under relies on too.
 */
#include "sprites/sprite_roots.h"

#include "common/file_bytes.h"
#include "common/unicode_text.h"
#include "records/text_map.h"

#include <algorithm>
#include <array>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace vmq {
namespace {

// Kept in lower case, because is_sprite_asset lowers the name before comparing. A plain ".json" is
// absent, so "notes.json" is no asset while "Hero.Model3.JSON" is.
constexpr std::array<std::string_view, 8> asset_endings = {
    ".model3.json", ".moc3", ".exp3.json", ".motion3.json", ".cdi3.json", ".physics3.json", ".png", ".webp",
};

// Compares whole path components, not characters: "/a/bc" is not inside "/a/b". A path equal to
// the root counts as inside, so open_file_under excludes that case itself.
bool is_inside(const fs::path& root, const fs::path& path) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

} // namespace

std::optional<fs::path> sprite_root_for(const fs::path& data_dir, std::string_view slug) {
    const auto bytes = read_file_bytes(data_dir / "sprite-roots.json");
    if (!bytes)
        return std::nullopt;
    const auto roots =
        text_map_from_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!roots.ok())
        return std::nullopt;
    const auto it = roots->find(std::string(slug));
    if (it == roots->end())
        return std::nullopt;
    return fs::path(it->second);
}

bool is_sprite_asset(std::string_view name) {
    const std::string lowered = lower_case(name);
    return std::any_of(asset_endings.begin(), asset_endings.end(),
                       [&](std::string_view ending) { return lowered.ends_with(ending); });
}

std::optional<std::vector<std::uint8_t>> read_file_under(const fs::path& root, std::string_view relative) {
    const UniqueFd file = open_file_under(root, relative);
    if (!file)
        return std::nullopt;
    return read_open_file(file.get());
}

UniqueFd open_file_under(const fs::path& root, std::string_view relative) {
    const auto joined = join_outside_path(root, relative);
    if (!joined)
        return {};
    // Both paths are resolved before they are compared, since the root may itself be reached
    // through a link.
    std::error_code ec;
    const fs::path real_root = fs::canonical(root, ec);
    if (ec)
        return {};
    const fs::path real = fs::canonical(*joined, ec);
    if (ec || real == real_root || !is_inside(real_root, real))
        return {};
    UniqueFd file = open_beneath(real_root, real.lexically_relative(real_root));
    // The type is checked on the open descriptor, so it describes the very file that is handed
    // out.
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return file;
}

} // namespace vmq
