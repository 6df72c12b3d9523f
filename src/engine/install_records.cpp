#include "engine/install_records.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "core/app.h"
#include "core/app_state.h"
#include "engine/markers.h"
#include "engine/unfinished_update.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vmq {
namespace {

bool same_game(const InstallRecord& r, std::string_view slug, std::string_view platform) {
    return r.slug == slug && r.platform == platform;
}

Result<void> write_unlocked(const std::filesystem::path& path, const std::vector<InstallRecord>& records) {
    if (path.has_parent_path()) {
        if (Result<void> made = make_folders(path.parent_path()); !made.ok())
            return made;
    }
    return replace_file(path, install_records_to_json(records));
}

// The records as a change must see them. A file that cannot be read is refused (a
// change would wipe it); one that cannot be parsed counts as empty but is marked, so
// that it is kept aside before anything is written over it.
struct Loaded {
    std::vector<InstallRecord> records;
    bool damaged = false;
    // Whether the file exists, and its text: what a change that may leave it as it
    // is compares with.
    bool present = false;
    std::string text;
};

Result<Loaded> read_for_change(const std::filesystem::path& path) {
    auto content = read_file(path);
    if (!content.ok())
        return content.err();
    if (!content.value())
        return Loaded{};
    auto records = install_records_from_json(*content.value());
    if (!records.ok())
        return Loaded{{}, true, true, std::move(*content.value())};
    return Loaded{std::move(records).value(), false, true, std::move(*content.value())};
}

// Slug and platform as one map key, the slug's length first so that no two
// games share one.
std::string game_key_of(const InstallRecord& r) {
    std::string key = std::to_string(r.slug.size());
    key += ':';
    key += r.slug;
    key += r.platform;
    return key;
}

Result<void> save(const std::filesystem::path& path, const Loaded& loaded) {
    if (loaded.damaged) {
        std::filesystem::path kept = path;
        kept += ".damaged-" + epoch_nanos_text();
        std::error_code ec;
        std::filesystem::copy_file(path, kept, ec);
        if (ec)
            return fail("installed.json is damaged and could not be kept aside: " + os_error_text(ec));
    }
    return write_unlocked(path, loaded.records);
}

} // namespace

Result<std::filesystem::path> installed_records_path(const App& app) {
    auto data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return data_dir.err();
    return data_dir.value() / "installed.json";
}

std::vector<InstallRecord> read_install_records(const std::filesystem::path& path) {
    auto content = read_file(path);
    if (!content.ok() || !content.value())
        return {};
    auto records = install_records_from_json(*content.value());
    if (!records.ok())
        return {};
    return std::move(records).value();
}

Result<void> write_install_records(AppState& state, const std::filesystem::path& path,
                                   const std::vector<InstallRecord>& records) {
    std::lock_guard lock(state.install_records);
    return write_unlocked(path, records);
}

Result<std::optional<InstallRecord>> lookup_install_record(const App& app, std::string_view slug,
                                                           std::string_view platform) {
    auto path = installed_records_path(app);
    if (!path.ok())
        return path.err();
    return first_install_record(read_install_records(path.value()), slug, platform);
}

std::optional<InstallRecord> first_install_record(const std::vector<InstallRecord>& records,
                                                  std::string_view slug, std::string_view platform) {
    for (const InstallRecord& r : records) {
        if (same_game(r, slug, platform))
            return r;
    }
    return std::nullopt;
}

Result<InstallRecord> find_install_record(const App& app, std::string_view slug, std::string_view platform) {
    Result<std::optional<InstallRecord>> record = lookup_install_record(app, slug, platform);
    if (!record.ok())
        return record.err();
    if (!record.value())
        return fail("Game is not installed.");
    return std::move(*record.value());
}

Result<void> upsert_install_record(AppState& state, const std::filesystem::path& path, std::string_view slug,
                                   std::string_view install_path, std::string_view version,
                                   std::string_view platform) {
    std::lock_guard lock(state.install_records);
    auto loaded = read_for_change(path);
    if (!loaded.ok())
        return loaded.err();
    auto& records = loaded->records;
    std::erase_if(records, [&](const InstallRecord& r) { return same_game(r, slug, platform); });
    InstallRecord fresh;
    fresh.slug = std::string(slug);
    fresh.install_path = std::string(install_path);
    fresh.version = std::string(version);
    fresh.platform = std::string(platform);
    records.push_back(std::move(fresh));
    return save(path, loaded.value());
}

Result<std::vector<InstallRecord>> upsert_install_records(AppState& state, const std::filesystem::path& path,
                                                          const std::vector<InstallRecord>& fresh) {
    std::lock_guard lock(state.install_records);
    auto loaded = read_for_change(path);
    if (!loaded.ok())
        return loaded.err();
    // Upserting one after another keeps, of each game, only its last fresh record,
    // at the place that record has among the fresh ones, after every older record
    // of the other games: built so in one pass instead of one pass per upsert.
    std::unordered_map<std::string, std::size_t> last;
    last.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
        last[game_key_of(fresh[i])] = i;
    std::vector<InstallRecord> records;
    records.reserve(loaded->records.size() + last.size());
    for (InstallRecord& r : loaded->records) {
        if (!last.contains(game_key_of(r)))
            records.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (last[game_key_of(fresh[i])] != i)
            continue;
        InstallRecord& added = records.emplace_back(fresh[i]);
        added.launch_exe.reset();
    }
    loaded->records = std::move(records);
    // A missing file reads as no records: none to write is no change either.
    const bool unchanged =
        !loaded->damaged && (loaded->present ? install_records_to_json(loaded->records) == loaded->text
                                             : loaded->records.empty());
    if (!unchanged) {
        if (Result<void> written = save(path, loaded.value()); !written.ok())
            return written.err();
    }
    return std::move(loaded->records);
}

Result<void> remove_install_record(AppState& state, const std::filesystem::path& path, std::string_view slug,
                                   std::string_view platform) {
    std::lock_guard lock(state.install_records);
    auto loaded = read_for_change(path);
    if (!loaded.ok())
        return loaded.err();
    auto& records = loaded->records;
    std::erase_if(records, [&](const InstallRecord& r) { return same_game(r, slug, platform); });
    return save(path, loaded.value());
}

namespace {

// Changes the game's record under the records lock and saves the list; a game
// without a record is left alone. Answers the changed record, if there was one.
template <class Change>
Result<std::optional<InstallRecord>> change_record(AppState& state, const std::filesystem::path& path,
                                                   std::string_view slug, std::string_view platform,
                                                   Change change) {
    std::lock_guard lock(state.install_records);
    auto loaded = read_for_change(path);
    if (!loaded.ok())
        return loaded.err();
    auto& records = loaded->records;
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const InstallRecord& r) { return same_game(r, slug, platform); });
    if (it == records.end())
        return std::optional<InstallRecord>();
    change(*it);
    if (auto written = save(path, loaded.value()); !written.ok())
        return written.err();
    return std::optional<InstallRecord>(*it);
}

} // namespace

Result<void> retag_install(AppState& state, const std::filesystem::path& path, std::string_view slug,
                           std::string_view platform, std::string_view version, bool marker_may_change) {
    auto changed = change_record(state, path, slug, platform,
                                 [&](InstallRecord& r) { r.version = std::string(version); });
    if (!changed.ok())
        return changed.err();
    if (!changed.value())
        return ok();
    // The marker follows when it can; the record is what counts.
    const std::filesystem::path folder = changed.value()->install_path;
    if (!marker_may_change || holds_unsettled_work(folder))
        return ok();
    if (auto marker = read_game_marker(folder)) {
        (void)write_game_marker(folder, marker->slug, version, marker->platform, marker->files);
    }
    return ok();
}

Result<void> set_record_launch_exe(AppState& state, const std::filesystem::path& path, std::string_view slug,
                                   std::string_view platform, std::optional<std::string> launch_exe) {
    auto changed = change_record(state, path, slug, platform,
                                 [&](InstallRecord& r) { r.launch_exe = std::move(launch_exe); });
    if (!changed.ok())
        return changed.err();
    return ok();
}

} // namespace vmq
