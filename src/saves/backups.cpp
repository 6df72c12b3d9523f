/*
 * Copies a game's save folders into a staging folder in the store, proves each copy by hash,
 * writes a manifest and publishes the whole by one rename into "snapshots"; it also lists, reads
 * and deletes such backups. create_backup and create_backup_of both end in make_backup, which
 * sweeps leftovers, makes the id and the staging folder, and hands them to fill_and_publish. The
 * disk is the only state shared between calls: a folder named by a record id counts as a backup
 * once it holds a manifest. Flushes come before the renames that depend on them, so that order
 * must stay. Deletion runs the other way, with a rename out of "snapshots" before the files go.
 */
#include "saves/backups.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "engine/install_records.h"
#include "saves/backup_store.h"
#include "saves/file_io.h"
#include "saves/save_paths.h"
#include "saves/save_roots.h"
#include "saves/save_tree.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// Both prefixes name folders directly in the store, beside "snapshots", and are followed by the
// backup's id. sweep_leftovers finds abandoned folders by these prefixes alone, so nothing that
// must last may be given a name starting with one.
constexpr std::string_view staging_prefix = "staging-";
constexpr std::string_view deleting_prefix = "deleting-";

// One file to copy: `root` is the index of its save folder, `path` its place below that folder as
// the manifest records it, and `copy` its target under staging / root. With root 1 and path
// "a/b.sav" the copy is staging/1/a/b.sav.
struct FilePlan {
    std::uint64_t root = 0;
    std::string path;
    fs::path source;
    fs::path copy;
};

// Hash, copy, then hash the copy and the source again: a game writing the file
// meanwhile shows up as a difference. A game that saves by renaming a new file
// over the old one (or deletes it) leaves the open file as it was, so the name
// must still stand for the file that was read, which also proves it still linked.
// The copies are flushed together afterwards, before anything names them.
Result<Entry> back_up_file(const FilePlan& plan) {
    // The file is opened once and every later read goes through this descriptor. The hashing and
    // the copying use explicit offsets, so each pass starts at byte 0 without a seek.
    Result<UniqueFd> source = saves::open_regular_file(plan.source);
    if (!source.ok())
        return source.err();
    Result<std::string> before = saves::sha256_fd(source->get());
    if (!before.ok())
        return before.err();
    Result<UniqueFd> copy = saves::create_new_file(plan.copy);
    if (!copy.ok())
        return copy.err();
    Result<std::uint64_t> size = saves::copy_file_contents(source->get(), copy->get());
    if (!size.ok())
        return size.err();
    Result<std::string> copied = saves::sha256_fd(copy->get());
    if (!copied.ok())
        return copied.err();
    Result<std::string> after = saves::sha256_fd(source->get());
    if (!after.ok())
        return after.err();
    // Both comparisons are needed. A write between the first hash and the copy makes the copy
    // differ; a write to a part already copied leaves the copy equal to the first hash and shows
    // only in the last one.
    if (copied.value() != before.value() || after.value() != before.value())
        return fail(std::string(saves_changed_text));
    Result<bool> same = saves::names_open_file(plan.source, source->get());
    if (!same.ok())
        return same.err();
    if (!same.value())
        return fail(std::string(saves_changed_text));
    // The size is that of the finished copy, so it belongs to the same bytes as the hash.
    return Entry{plan.root, plan.path, std::move(before).value(), size.value()};
}

// Fails if the file exists already. The flush covers the contents only; the file's name becomes
// durable when the caller flushes the staging folder.
Result<void> write_manifest(const fs::path& file, const snapshot::Manifest& manifest) {
    Result<UniqueFd> fd = saves::create_new_file(file);
    if (!fd.ok())
        return fd.err();
    Result<void> written = write_all(fd->get(), snapshot_manifest_to_bytes(manifest));
    if (!written.ok())
        return written;
    if (Result<void> flushed = flush_file(fd->get()); !flushed.ok())
        return flushed;
    return ok();
}

Result<std::uint64_t> now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A negative count cast to an unsigned type would turn into a huge time, so it is refused
    // here.
    if (since.count() < 0)
        return fail("The system clock stands before 1970; set the clock and retry.");
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Everything from the empty staging folder to the rename into "snapshots".
Result<Backup> fill_and_publish(const fs::path& store, const fs::path& staging, const fs::path& snapshot,
                                const std::string& id, const std::vector<std::string>& roots,
                                const std::vector<std::optional<fs::path>>& sources, std::string_view version,
                                std::string_view kind, const CopyOptions& options) {
    // The folders that exist so far. make_parent_folders climbs from each copy until it meets one
    // of them, so every copy root must be in the set first; it adds those it makes, and the full
    // set is flushed before the rename.
    std::set<fs::path> folders{staging};
    std::vector<FilePlan> plans;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const fs::path copy_root = staging / std::to_string(i);
        Result<void> made = saves::make_new_folder(copy_root);
        if (!made.ok())
            return made.err();
        folders.insert(copy_root);
        // A save folder without a source still gets its numbered, empty folder, so the numbers
        // keep matching the indexes of `roots`.
        if (!sources[i])
            continue;
        Result<std::vector<std::string>> files = collect_save_files(*sources[i]);
        if (!files.ok())
            return files.err();
        for (std::string& path : files.value()) {
            Result<fs::path> source = join_manifest_path(*sources[i], path);
            if (!source.ok())
                return source.err();
            Result<fs::path> copy = join_manifest_path(copy_root, path);
            if (!copy.ok())
                return copy.err();
            plans.push_back(FilePlan{i, std::move(path), std::move(source).value(), std::move(copy).value()});
        }
    }
    std::vector<fs::path> copies;
    for (const FilePlan& plan : plans)
        copies.push_back(plan.copy);
    Result<void> parents = saves::make_parent_folders(copies, folders);
    if (!parents.ok())
        return parents.err();

    // Each job writes only the slot of its own plan, so the jobs need no lock, and the manifest
    // keeps the order of the plans whichever job ends first.
    std::vector<Entry> entries(plans.size());
    Result<void> copied =
        run_file_jobs(options.pool, plans.size(), options.workers, [&](std::size_t k) -> Result<void> {
            Result<Entry> entry = back_up_file(plans[k]);
            if (!entry.ok())
                return entry.err();
            entries[k] = std::move(entry).value();
            return ok();
        });
    if (!copied.ok())
        return copied.err();
    Result<void> flushed = flush_files(options.pool, copies, options.flushers);
    if (!flushed.ok())
        return flushed.err();

    // Taken after the copying, while the id was made before it, so the two times differ by the
    // length of the copy.
    Result<std::uint64_t> created_at = now_seconds();
    if (!created_at.ok())
        return created_at.err();
    std::uint64_t bytes = 0;
    for (const Entry& entry : entries)
        bytes += entry.size;
    Backup backup{id, created_at.value(), std::string(version), bytes, std::string(kind)};
    const snapshot::Manifest manifest{1, backup, roots, std::move(entries)};
    Result<void> written = write_manifest(staging / "manifest.json", manifest);
    if (!written.ok())
        return written.err();
    // The copies are flushed; their names must be too before the backup can appear.
    Result<void> folders_synced = flush_folders(folders);
    if (!folders_synced.ok())
        return folders_synced.err();

    // The first backup of a store has to create "snapshots". The link check follows the creation,
    // so it looks at the folder that the rename is about to use.
    const fs::path snapshots = snapshot.parent_path();
    if (Result<void> made = make_folders(snapshots); !made.ok())
        return made.err();
    Result<void> checked = ensure_no_reparse_points(store, "snapshots");
    if (!checked.ok())
        return checked.err();
    // An existing folder of the same id makes this fail instead of being replaced.
    Result<void> renamed = saves::rename_no_replace(staging, snapshot);
    if (!renamed.ok())
        return renamed.err();
    // The store too: the staging folder's name left it.
    Result<void> synced = flush_folder(snapshots);
    if (synced.ok())
        synced = flush_folder(store);
    if (!synced.ok())
        return synced.err();
    return backup;
}

// Only a definite "no such file" counts as missing. Any other error, such as a denied permission,
// counts as present, so that the sweep does not delete a backup it merely could not examine.
bool has_manifest(const fs::path& folder) {
    struct stat info {};
    return ::lstat((folder / "manifest.json").c_str(), &info) == 0 || errno != ENOENT;
}

// Takes the backup folder out of "snapshots" in one rename, so that it is either
// listed whole or not at all, then removes it. The link rule runs first: a tree
// it refuses is not touched.
Result<void> remove_backup_folder(const fs::path& store, const fs::path& folder, std::string_view id) {
    Result<void> checked = check_tree(folder);
    if (!checked.ok())
        return checked;
    // An earlier deletion of the same id may have stopped halfway and left this folder; it has to
    // go first, because the rename below refuses an existing target.
    const fs::path doomed = store / (std::string(deleting_prefix) + std::string(id));
    if (Result<void> cleared = remove_tree_checked(doomed); !cleared.ok())
        return cleared;
    if (Result<void> moved = saves::rename_no_replace(folder, doomed); !moved.ok())
        return moved;
    // The rename changed two folders, so both are flushed before any file is removed. Otherwise a
    // crash could bring the name back into "snapshots" with part of its files gone.
    if (Result<void> flushed = flush_folder(folder.parent_path()); !flushed.ok())
        return flushed;
    if (Result<void> flushed = flush_folder(store); !flushed.ok())
        return flushed;
    if (Result<void> removed = remove_tree_checked(doomed); !removed.ok())
        return removed;
    return flush_folder(store);
}

// A crash during an earlier backup or deletion leaves its staging or deleting
// folder, or a backup folder without its manifest; nothing else removes them.
// Failures are left for the next backup.
void sweep_leftovers(const fs::path& store) {
    Result<std::vector<std::string>> names = folder_entries(store);
    if (!names.ok())
        return;
    bool removed = false;
    for (const std::string& name : names.value()) {
        // The removal stands left of `||` so that it runs for every match; the other way round,
        // the first success would skip all later ones.
        if (name.starts_with(staging_prefix) || name.starts_with(deleting_prefix))
            removed = remove_tree_checked(store / name).ok() || removed;
    }
    if (removed)
        (void)flush_folder(store);
    const fs::path snapshots = store / "snapshots";
    Result<std::vector<std::string>> ids = folder_entries(snapshots);
    if (!ids.ok())
        return;
    for (const std::string& id : ids.value()) {
        // Names that are not record ids are left alone.
        if (is_record_id(id) && !has_manifest(snapshots / id))
            (void)remove_backup_folder(store, snapshots / id, id);
    }
}

// `sources` must have at least as many elements as `roots`, since it is read by the same index.
// The store folder must exist already, because the staging folder is created without its parents.
Result<Backup> make_backup(const fs::path& store, const std::vector<std::string>& roots,
                           const std::vector<std::optional<fs::path>>& sources, std::string_view version,
                           std::string_view kind, const CopyOptions& options) {
    // This must come before the staging folder is made, or the sweep would delete it as a
    // leftover.
    sweep_leftovers(store);
    const std::string id = new_record_id();
    Result<fs::path> snapshot = backup_dir(store, id);
    if (!snapshot.ok())
        return snapshot.err();
    const fs::path staging = store / (std::string(staging_prefix) + id);
    Result<void> made = saves::make_new_folder(staging);
    if (!made.ok())
        return made.err();
    Result<Backup> backup =
        fill_and_publish(store, staging, snapshot.value(), id, roots, sources, version, kind, options);
    struct stat info {};
    // A finished rename has taken this name away, so a folder still here means that the backup was
    // not published. Failing to remove it does not hide the first error; the next sweep tries
    // again.
    if (::lstat(staging.c_str(), &info) == 0)
        (void)remove_tree_checked(staging);
    return backup;
}

// Keeps the newest five automatic backups, counting the one just made among them
// wherever its id sorts.
void prune_automatic(const fs::path& store, const std::string& made) {
    Result<std::vector<Backup>> backups = list_backups(store);
    if (!backups.ok())
        return;
    // Starts at 1 for the backup just made, which the loop skips. With six older automatic
    // backups, the newest four raise this to 5 and the other two are deleted. Other kinds are
    // neither counted nor deleted.
    std::size_t kept = 1;
    for (const Backup& backup : backups.value()) {
        if (backup.kind != "automatic" || backup.id == made)
            continue;
        if (kept < automatic_backups_kept) {
            ++kept;
            continue;
        }
        if (!delete_backup(store, backup.id).ok())
            return;
    }
}

} // namespace

// Digits and '-' cannot form a separator or "..", so the checked id stays a single name directly
// under "snapshots".
Result<fs::path> backup_dir(const fs::path& store, std::string_view id) {
    if (!is_record_id(id))
        return fail(std::string(invalid_backup_id_text));
    const fs::path relative = fs::path("snapshots") / std::string(id);
    Result<void> checked = ensure_no_reparse_points(store, relative);
    if (!checked.ok())
        return checked.err();
    return store / relative;
}

Result<Backup> create_backup(const fs::path& store, const std::vector<std::string>& roots,
                             std::string_view version, std::string_view kind, const CopyOptions& options) {
    Result<std::vector<std::string>> canonical = approved_save_roots(store, roots);
    if (!canonical.ok())
        return canonical.err();
    if (canonical->empty())
        return fail(std::string(choose_save_folders_first_text));
    // The folders recorded in the manifest and the folders read are the same here, both in the
    // form approved_save_roots returned.
    std::vector<std::optional<fs::path>> sources(canonical->begin(), canonical->end());
    Result<Backup> backup = make_backup(store, canonical.value(), sources, version, kind, options);
    if (backup.ok() && kind == "automatic" && !restore_pending(store))
        prune_automatic(store, backup->id);
    return backup;
}

// Records `roots` as given, without passing them through approved_save_roots.
Result<Backup> create_backup_of(const fs::path& store, const std::vector<std::string>& roots,
                                const std::vector<std::optional<fs::path>>& sources, std::string_view version,
                                std::string_view kind, const CopyOptions& options) {
    return make_backup(store, roots, sources, version, kind, options);
}

Result<std::vector<Backup>> list_backups(const fs::path& store) {
    const fs::path snapshots = store / "snapshots";
    struct stat info {};
    // A store that has had no backup yet has no "snapshots" folder, which reads as an empty list.
    if (::stat(snapshots.c_str(), &info) != 0)
        return std::vector<Backup>{};
    Result<void> checked = ensure_no_reparse_points(store, "snapshots");
    if (!checked.ok())
        return checked.err();
    Result<std::vector<std::string>> names = folder_entries(snapshots);
    if (!names.ok())
        return names.err();
    std::vector<Backup> backups;
    for (const std::string& id : names.value()) {
        // A folder without a manifest is no backup: what a deletion cut short
        // leaves, swept at the next backup.
        if (!is_record_id(id) || !has_manifest(snapshots / id))
            continue;
        Result<snapshot::Manifest> manifest = read_manifest(store, id);
        if (!manifest.ok())
            return manifest.err();
        backups.push_back(std::move(manifest->backup));
    }
    // Comparing ids as text orders them by time because the nanoseconds are padded to 39 digits.
    // Within one nanosecond the sequence decides: an id ending in -0000000002 comes before one
    // ending in -0000000001.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const Backup& a, const Backup& b) { return a.id > b.id; });
    return backups;
}

Result<snapshot::Manifest> read_manifest(const fs::path& store, std::string_view id) {
    Result<fs::path> folder = backup_dir(store, id);
    if (!folder.ok())
        return folder.err();
    // backup_dir checked the path down to the backup's folder; this extends the check to the
    // manifest itself.
    Result<void> checked =
        ensure_no_reparse_points(store, fs::path("snapshots") / std::string(id) / "manifest.json");
    if (!checked.ok())
        return checked.err();
    Result<std::string> bytes = saves::read_regular_file(folder.value() / "manifest.json");
    if (!bytes.ok())
        return bytes.err();
    Result<snapshot::Manifest> manifest = snapshot_manifest_from_json(bytes.value());
    if (!manifest.ok())
        return manifest;
    // The id inside must match the folder's name, since callers such as prune_automatic use the id
    // from the manifest to choose the folder to delete.
    if (manifest->schema != 1 || manifest->backup.id != id)
        return fail(std::string(damaged_backup_text));
    return manifest;
}

Result<void> delete_backup(const fs::path& store, std::string_view id) {
    Result<fs::path> folder = backup_dir(store, id);
    if (!folder.ok())
        return folder.err();
    struct stat info {};
    if (::lstat(folder->c_str(), &info) != 0)
        return ok();
    return remove_backup_folder(store, folder.value(), id);
}

std::string backup_failed_message(std::string_view failure) {
    return "Save backup failed; update was not started: " + std::string(failure);
}

Result<void> backup_before_update(const App& app, std::string_view slug, std::string_view platform,
                                  TransferTracker& tracker) {
    Result<InstallRecord> record = find_install_record(app, slug, platform);
    if (!record.ok())
        return ok();
    Result<fs::path> store = backup_key_dir(app, slug, platform);
    if (!store.ok())
        return store.err();
    // Unlike load_config_for_change, this does not set a damaged record aside and go on with empty
    // settings; the error is returned, so damaged settings are not mistaken for having no save
    // folders.
    Result<Config> config = load_config(store.value());
    if (!config.ok())
        return config.err();
    if (!config->automatic || config->roots.empty())
        return ok();
    // Set only once a backup is certain to be tried, so a game without one never shows this phase.
    set_phase(tracker, "backing-up");
    // The version recorded is that of the install record, the one in place before the update.
    Result<Backup> backup =
        create_backup(store.value(), config->roots, record->version, "automatic", CopyOptions{app.blocking});
    if (!backup.ok())
        return fail(backup_failed_message(backup.error()));
    return ok();
}

} // namespace vmq
