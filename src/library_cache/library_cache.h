#pragma once
// The offline copy of the library session: for every token and platform, the last
// session fetched live, kept under the cache root in a folder named by a digest of
// the two (the token never appears in a path or a file). Each snapshot file is
// {"schema":1,"snapshot":...} in a versioned JSON folder.

#include "common/result.h"
#include "json/value.h"
#include "records/library.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vmq {

// The root of the offline library cache below the launcher's data folder.
std::filesystem::path library_cache_root(const std::filesystem::path& data_dir);

// cache_root / lowercase hex SHA-256 of (token, one NUL byte, platform). Touches no file.
std::filesystem::path library_cache_dir(const std::filesystem::path& cache_root, std::string_view token,
                                        std::string_view platform);

// Writes the snapshot as the newest file of its folder, creating the folder, then
// deletes the folder's other entries. On failure the previous snapshot stays.
Result<void> save_library_cache(const std::filesystem::path& cache_root, std::string_view token,
                                std::string_view platform, const json::Value& snapshot);

// The "snapshot" of the newest file that reads, parses and carries the integer
// schema 1; none when there is no such file, or when that file has no snapshot.
std::optional<json::Value> load_library_cache(const std::filesystem::path& cache_root, std::string_view token,
                                              std::string_view platform);

// The session as a generic value: "cachedAt", "calendar", "games", "me", "offline".
json::Value library_session_value(const LibrarySession& session);

} // namespace vmq
