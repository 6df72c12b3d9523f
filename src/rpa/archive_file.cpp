/*
 * Finds one file of an installed game and gives it back either read whole or still open with its
 * place noted. The public lookups all go through open_game_file, which settles the game folder,
 * tries the loose file and turns to the archive only when that yields nothing. They differ in the
 * IndexSource they pass: one decodes the index on each call, the others ask an ArchiveIndexCache.
 * The descriptor checked with fstat is the one read later, so a file swapped in at the same path
 * meanwhile does not change the answer.
 */
#include "rpa/archive_file.h"

#include "common/file_bytes.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vmq {
namespace {

// The install folder's own listing counts as the first level, so a path such as a/b/c/d/e/game
// below the install is still found and one level more is not.
constexpr std::uint8_t game_folder_depth = 6;

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// The index of the open archive at path with the status st.
using IndexSource =
    std::function<std::shared_ptr<const ArchiveIndex>(const fs::path& path, int fd, const struct stat& st)>;

// Everything below the game folder is opened without following links: a link in
// it must not serve a file from elsewhere (the user's home, say).
std::optional<OpenGameFile> open_game_file(const fs::path& install, std::string_view archive_name,
                                           std::string_view relative, const IndexSource& index_of) {
    const fs::path game = game_folder_of(install);
    const auto loose = join_outside_path({}, relative);
    if (!loose)
        return std::nullopt;
    struct stat st {};
    // errno is looked at straight after the failed open, before another call can overwrite it.
    // Only ENOENT leads on to the archive; a permission error ends the lookup. A name that opens
    // but is no regular file, such as a folder, also goes on to the archive.
    if (UniqueFd file = open_beneath(game, *loose)) {
        if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode))
            return OpenGameFile{std::move(file), static_cast<std::uint64_t>(st.st_size), std::nullopt};
    } else if (errno != ENOENT) {
        return std::nullopt;
    }

    const auto archive_path = join_outside_path({}, archive_name);
    if (!archive_path)
        return std::nullopt;
    UniqueFd archive = open_beneath(game, *archive_path);
    if (!archive || ::fstat(archive.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The index source gets the open descriptor and its status, so the entry found belongs to the
    // same file the member is read from.
    const auto index = index_of(game / *archive_path, archive.get(), st);
    if (!index)
        return std::nullopt;
    // The index is keyed by normalised names, so the request must be normalised too:
    // "Images\A.PNG" finds "images/a.png". The loose lookup above used the name as given.
    const auto entry = index->find(normalize_archive_name(relative));
    if (entry == index->end())
        return std::nullopt;
    // The size is that of the whole archive, which member_fits needs, not that of the member. The
    // entry is copied out because the index may be gone once this returns.
    return OpenGameFile{std::move(archive), static_cast<std::uint64_t>(st.st_size), entry->second};
}

std::optional<std::vector<std::uint8_t>> read_game_file(const fs::path& install,
                                                        std::string_view archive_name,
                                                        std::string_view relative,
                                                        const IndexSource& index_of) {
    const auto found = open_game_file(install, archive_name, relative, index_of);
    if (!found)
        return std::nullopt;
    if (!found->member)
        return read_open_file(found->file.get());
    return read_archive_member(found->file.get(), found->size, *found->member);
}

// The returned function holds a reference, so the cache must outlive it; here it is used up within
// the call that made it.
IndexSource cached(ArchiveIndexCache& indexes) {
    return [&indexes](const fs::path& path, int fd, const struct stat& st) {
        return indexes.index_of(path, fd, st);
    };
}

} // namespace

// Each level lists one folder and searches a subfolder fully before the next entry. A subfolder
// that cannot be listed only ends its own branch. As links are followed, a link back to a parent
// would go round for ever without the depth bound.
std::optional<fs::path> find_game_folder(const fs::path& folder, std::uint8_t depth) {
    if (depth == 0)
        return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        const fs::path entry = it->path();
        if (!is_folder(entry))
            continue;
        if (entry.filename() == "game")
            return entry;
        if (auto found = find_game_folder(entry, static_cast<std::uint8_t>(depth - 1)))
            return found;
    }
    return std::nullopt;
}

fs::path game_folder_of(const fs::path& install) {
    const fs::path direct = install / "game";
    if (is_folder(direct))
        return direct;
    if (auto found = find_game_folder(install, game_folder_depth))
        return *found;
    return direct;
}

std::optional<std::vector<std::uint8_t>>
read_archive_file(const fs::path& install, std::string_view archive_name, std::string_view relative) {
    return read_game_file(
        install, archive_name, relative,
        [](const fs::path&, int fd, const struct stat& st) -> std::shared_ptr<const ArchiveIndex> {
            auto index = read_archive_index(fd, static_cast<std::uint64_t>(st.st_size));
            if (!index)
                return nullptr;
            return std::make_shared<const ArchiveIndex>(std::move(*index));
        });
}

std::optional<std::vector<std::uint8_t>> read_archive_file(const fs::path& install,
                                                           std::string_view archive_name,
                                                           std::string_view relative,
                                                           ArchiveIndexCache& indexes) {
    return read_game_file(install, archive_name, relative, cached(indexes));
}

std::optional<OpenGameFile> open_archive_file(const fs::path& install, std::string_view archive_name,
                                              std::string_view relative, ArchiveIndexCache& indexes) {
    auto found = open_game_file(install, archive_name, relative, cached(indexes));
    // The caller will read the bytes itself, so the entry is checked here; read_archive_member
    // does the same check for the reading forms.
    if (found && found->member && !member_fits(found->size, *found->member))
        return std::nullopt;
    return found;
}

} // namespace vmq
