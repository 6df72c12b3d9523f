#pragma once
// One file of an installed Ren'Py game: a loose file under its "game" folder, else
// the member of the same name in one of that folder's RPA archives. Every failure
// is an absent result.

#include "common/unique_fd.h"
#include "rpa/archive_index.h"
#include "rpa/archive_index_cache.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vmq {

// The first folder named exactly "game" in a depth-first walk in listing order,
// links followed, looking at most depth levels down; depth 0 finds nothing.
std::optional<std::filesystem::path> find_game_folder(const std::filesystem::path& folder,
                                                      std::uint8_t depth);

// The game folder of an install: install/game when it is a folder, else the first
// "game" folder up to six levels down, else install/game all the same.
std::filesystem::path game_folder_of(const std::filesystem::path& install);

// The file at relative under the game folder, or the archive's member of that
// name (compared after normalize_archive_name). The game folder is found as
// game_folder_of says, but nothing below it is reached through a link: a link on
// the way to the loose file or the archive finds nothing. A relative path that join_outside_path refuses
// (safe_join's rules, and no NUL byte) finds nothing, and a loose file that cannot be read is not looked for
// in the archive. This form decodes the archive's index afresh.
std::optional<std::vector<std::uint8_t>> read_archive_file(const std::filesystem::path& install,
                                                           std::string_view archive_name,
                                                           std::string_view relative);

// Where one game file's bytes are, opened but not read, so that they can be sent
// a piece at a time: a loose regular file whole, or an archive member's entry
// (checked to lie within the archive) in the open archive.
struct OpenGameFile {
    UniqueFd file;
    std::uint64_t size = 0; // of the file opened, when it was opened
    std::optional<ArchiveEntry> member;
};

// The file read_archive_file would answer, found by the same rules and opened the
// same way, with the archive's index taken from the cache.
std::optional<OpenGameFile> open_archive_file(const std::filesystem::path& install,
                                              std::string_view archive_name, std::string_view relative,
                                              ArchiveIndexCache& indexes);

// The same answers, with the archive's index taken from the cache.
std::optional<std::vector<std::uint8_t>> read_archive_file(const std::filesystem::path& install,
                                                           std::string_view archive_name,
                                                           std::string_view relative,
                                                           ArchiveIndexCache& indexes);

} // namespace vmq
