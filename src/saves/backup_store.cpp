/*
 * Keeps small JSON records, such as the backup settings and a journal, as folders in which the
 * file with the greatest name is the current version. A write adds a new file under a fresh id and
 * only then removes the other entries; a read picks the greatest name and parses that file alone.
 * Both check for links from the store down before they touch a record. Settings have two loaders:
 * one reports a damaged record as an error, the other moves it aside so that a change can go
 * ahead.
 */
#include "saves/backup_store.h"

#include "common/file_system.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/versioned_folder.h"
#include "core/app.h"
#include "json/codec.h"
#include "saves/crash_point.h"
#include "saves/file_io.h"
#include "saves/save_paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>

namespace vmq {
namespace {

// Shared by all threads of the process and starts again at 0 with each run, so it separates ids
// made within one run; the time stem in front separates the runs.
std::atomic<std::uint64_t> id_sequence{0};

// The record folders are direct children of the store; the link rule runs from
// the store down.
Result<void> check_record_folder(const std::filesystem::path& folder) {
    return ensure_no_reparse_points(folder.parent_path(), folder.filename());
}

struct NewestRecord {
    std::filesystem::path file;
    std::string bytes;
};

Result<std::optional<NewestRecord>> read_newest_record(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return std::optional<NewestRecord>();
    Result<void> checked = check_record_folder(folder);
    if (!checked.ok())
        return checked.err();
    Result<std::vector<std::filesystem::path>> files = list_json_files(folder);
    if (!files.ok())
        return files.err();
    if (files->empty())
        return std::optional<NewestRecord>();
    // Names are compared as raw strings, not as numbers or by file time, so the order holds only
    // while ids keep their fixed-width form.
    const std::filesystem::path newest =
        *std::max_element(files->begin(), files->end(), [](const auto& a, const auto& b) {
            return a.filename().native() < b.filename().native();
        });
    // The earlier check stopped at the folder; this one takes in the file name too, so a link in
    // place of the record is refused before it is read.
    checked = ensure_no_reparse_points(folder.parent_path(),
                                       std::filesystem::path(folder.filename()) / newest.filename());
    if (!checked.ok())
        return checked.err();
    Result<std::string> bytes = saves::read_regular_file(newest);
    if (!bytes.ok())
        return bytes.err();
    return std::optional<NewestRecord>(NewestRecord{newest, std::move(bytes).value()});
}

Result<void> write_record(const std::filesystem::path& folder, const std::string& json) {
    if (Result<void> made = make_folders(folder); !made.ok())
        return made;
    Result<void> checked = check_record_folder(folder);
    if (!checked.ok())
        return checked;
    Result<std::filesystem::path> written =
        write_versioned_record(folder, new_record_id(), json, TempFile::create_new);
    if (!written.ok())
        return written.err();
    // A stop here leaves the old and the new record side by side. Readers take the greater name,
    // so the new one already counts, and the next write clears the rest.
    VMQ_CRASH_POINT();
    return remove_other_entries(folder, written.value());
}

Config no_settings() {
    return Config{{}, true};
}

} // namespace

Result<std::filesystem::path> backup_key_dir(const App& app, std::string_view slug,
                                             std::string_view platform) {
    Result<std::filesystem::path> data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return data_dir.err();
    // The NUL keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would hash to
    // the same folder.
    std::string key(slug);
    key.push_back('\0');
    key.append(platform);
    return data_dir.value() / "save-backups" / sha256_hex(key);
}

std::string new_record_id() {
    const std::uint64_t sequence = id_sequence.fetch_add(1);
    // Padding makes string order follow number order: 0000000009 sorts before 0000000010, whereas
    // a bare 9 would sort after 10.
    return epoch_nanos_stem() + "-" + zero_padded(std::to_string(sequence), 10);
}

// Digits and dashes leave no room for a slash or a dot, so an accepted id cannot name another
// folder. The shape is not checked: a lone "-" passes.
bool is_record_id(std::string_view id) {
    return !id.empty() &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

Result<std::optional<json::Value>> read_newest_json(const std::filesystem::path& folder) {
    Result<std::optional<NewestRecord>> record = read_newest_record(folder);
    if (!record.ok())
        return record.err();
    std::optional<json::Value> newest;
    if (record->has_value()) {
        Result<json::Value> value = json::read_json<json::Value>(record.value()->bytes);
        if (!value.ok())
            return value.err();
        newest = std::move(value).value();
    }
    return newest;
}

Result<void> write_config(const std::filesystem::path& folder, const Config& config) {
    return write_record(folder, config_to_json(config));
}

Result<void> write_journal(const std::filesystem::path& folder, const Journal& journal) {
    return write_record(folder, journal_to_json(journal));
}

Result<Config> load_config(const std::filesystem::path& store) {
    Result<std::optional<json::Value>> value = read_newest_json(config_folder(store));
    if (!value.ok())
        return value.err();
    if (!value->has_value())
        return no_settings();
    return config_from_value(**value);
}

// Only content that fails to parse or convert is set aside; a failure to read the record is
// returned and the file stays where it is.
Result<Config> load_config_for_change(const std::filesystem::path& store) {
    Result<std::optional<NewestRecord>> record = read_newest_record(config_folder(store));
    if (!record.ok())
        return record.err();
    if (!record->has_value())
        return no_settings();
    const NewestRecord& newest = **record;
    Result<json::Value> value = json::read_json<json::Value>(newest.bytes);
    if (value.ok()) {
        Result<Config> config = config_from_value(value.value());
        if (config.ok())
            return config;
    }
    // Kept in the store, not in "config", whose next write deletes every other file.
    const std::filesystem::path kept =
        store / (newest.file.filename().string() + ".damaged-" + epoch_nanos_text());
    if (::rename(newest.file.c_str(), kept.c_str()) != 0)
        return fail("The save backup settings are damaged and could not be set aside: " +
                    os_error_text(errno));
    Result<void> synced = flush_folder(store);
    if (!synced.ok())
        return synced.err();
    return no_settings();
}

// The folder's presence alone counts, even when it holds no record.
bool restore_pending(const std::filesystem::path& store) {
    struct stat info {};
    return ::stat(journal_folder(store).c_str(), &info) == 0;
}

} // namespace vmq
