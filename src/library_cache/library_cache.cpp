/*
 * Keeps a JSON snapshot on disk for each pair of token and platform and reads back the newest
 * usable one. Saving and loading derive the same folder from a hash of the pair, so neither needs
 * an index. A save finishes the new file before it deletes the others, so a load may meet several
 * files and tries them from the newest down. library_session_value only builds a generic value
 * from a session and touches no file.
 */
#include "library_cache/library_cache.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/versioned_folder.h"
#include "json/codec.h"
#include "records/calendar.h"
#include "records/game.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace vmq {
namespace {

// Written into each file and compared on load; after a change of this number, files with the old
// one are passed over.
constexpr std::uint64_t cache_schema = 1;

// An entry that cannot be read is skipped, as one that is not there.
std::optional<std::string> read_entry(const std::filesystem::path& path) {
    Result<std::optional<std::string>> read = read_file(path);
    if (!read.ok())
        return std::nullopt;
    return std::move(read).value();
}

bool has_current_schema(const json::Value& document) {
    const json::Value* schema = document.find("schema");
    // The kind is tested before as_u64 is called, so a schema stored as text counts as a mismatch.
    return schema != nullptr && schema->kind() == json::Value::Kind::u64 && schema->as_u64() == cache_schema;
}

} // namespace

std::filesystem::path library_cache_root(const std::filesystem::path& data_dir) {
    return data_dir / "library-cache";
}

std::filesystem::path library_cache_dir(const std::filesystem::path& cache_root, std::string_view token,
                                        std::string_view platform) {
    std::string key(token);
    // The NUL keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would hash
    // alike and share a folder.
    key.push_back('\0');
    key.append(platform);
    return cache_root / sha256_hex(key);
}

Result<void> save_library_cache(const std::filesystem::path& cache_root, std::string_view token,
                                std::string_view platform, const json::Value& snapshot) {
    const std::filesystem::path folder = library_cache_dir(cache_root, token, platform);
    if (Result<void> made = make_folders(folder); !made.ok())
        return fail("cannot create " + folder.string() + ": " + made.error());
    json::Value::Object document;
    document.emplace("schema", cache_schema);
    document.emplace("snapshot", snapshot);
    Result<std::filesystem::path> written =
        write_versioned_record(folder, epoch_nanos_stem(), json::to_json(json::Value(std::move(document))));
    // Returning here skips the deletion below, so a failed write costs no earlier snapshot.
    if (!written.ok())
        return written.err();
    // If this fails, the save is reported as failed although the new snapshot is already in place.
    return remove_other_entries(folder, written.value());
}

std::optional<json::Value> load_library_cache(const std::filesystem::path& cache_root, std::string_view token,
                                              std::string_view platform) {
    Result<std::vector<std::filesystem::path>> files =
        list_json_files(library_cache_dir(cache_root, token, platform));
    // A folder that cannot be listed, such as one never saved to, is the same to the caller as an
    // empty cache.
    if (!files.ok())
        return std::nullopt;
    std::vector<std::filesystem::path>& paths = files.value();
    // Fixed-width names: byte order is the order of writing.
    std::sort(paths.begin(), paths.end(),
              [](const auto& a, const auto& b) { return a.native() < b.native(); });
    // Newest first; a damaged file or one of another schema only moves the search on to the next
    // older one.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        std::optional<std::string> content = read_entry(*it);
        if (!content)
            continue;
        Result<json::Value> document = json::read_json<json::Value>(*content);
        if (!document.ok() || !has_current_schema(document.value()))
            continue;
        const json::Value* snapshot = document->find("snapshot");
        // Unlike the skips above, this ends the search: an older file is not offered in place of a
        // newer one with the right schema.
        if (snapshot == nullptr)
            return std::nullopt;
        // Returned as a copy, because document ends with this iteration.
        return *snapshot;
    }
    return std::nullopt;
}

// Games and calendar entries keep their order in the session, and an empty list becomes an empty
// array rather than a missing key.
json::Value library_session_value(const LibrarySession& session) {
    json::Value::Array games;
    games.reserve(session.games.size());
    for (const Game& game : session.games)
        games.push_back(game_to_value(game));
    json::Value::Array calendar;
    calendar.reserve(session.calendar.size());
    for (const CalendarEntry& entry : session.calendar)
        calendar.push_back(calendar_entry_to_value(entry));
    json::Value::Object value;
    value.emplace("cachedAt", session.cached_at);
    value.emplace("calendar", std::move(calendar));
    value.emplace("games", std::move(games));
    value.emplace("me", me_to_value(session.me));
    value.emplace("offline", session.offline);
    return value;
}

} // namespace vmq
